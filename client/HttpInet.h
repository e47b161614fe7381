#pragma once
// The account service's form request: one HTTP/1.0 POST per attempt on a
// connection of its own, with exactly the head the service has always
// received, and the reply's body handed back as lines.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"

// A server entry split into its host and the port as written ("" when it
// names none). "host", "host:port", "[v6 address]:port"; an empty host is
// "localhost", because curl would read "http:///page" as a host named page.
struct TServerAddress {
    std::string Host;
    std::string Port;
};
TServerAddress SplitServerEntry(const std::string &server);

// "userlogin=" login "&" then "userpasswd=" password, or "userpasshs=" and
// the password's MD5 digest when hashPassword is true. Nothing is escaped.
std::string AccountRequestBody(const std::string &login, const std::string &password, bool hashPassword);

// The request of one attempt on server: "http://" server "/" page with the
// head Host, Keep-Alive, Connection, User-Agent, Content-Type, Content-Length
// and no other header.
platform::HttpRequest BuildAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                                          const std::string &password, bool hashPassword,
                                          std::chrono::milliseconds dataWait = platform::kDefaultDataWait);

// The lines of a reply body: a line ends at CR LF, at a lone LF or at a lone
// CR; a NUL byte ends the text; a line end at the very end opens no empty line.
std::vector<std::string> SplitBodyLines(std::string_view body);

// Sends the form request. When the exchange succeeded (any status; the whole
// body read), appends the body's lines to lines and returns true.
bool PostAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                        const std::string &password, bool hashPassword, std::vector<std::string> &lines,
                        std::chrono::milliseconds dataWait = platform::kDefaultDataWait);
