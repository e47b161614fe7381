#pragma once
// The account service's form request: one HTTP/1.0 POST per attempt on a
// connection of its own, with exactly the head the service has always
// received, and the reply's body handed back as lines.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"
#include "platform/Secret.h"

// A server entry split as the address writes it. "host", "host:port",
// "[v6 address]:port" or a bare IPv6 address such as "::1" (which names no
// port); an empty host is "localhost".
struct TServerAddress {
    std::string Host; // as the address and the Host header write it: an IPv6 address in brackets
    std::string Port; // as written; "" when the entry names none
    std::string Path; // anything from a '/' on; "" as a rule
};
TServerAddress SplitServerEntry(const std::string &server);

// A form value with every byte that would change the form's meaning
// percent-encoded ("%" and two upper-case hex digits): "&", "=", "+", "%",
// the space, control bytes and bytes outside ASCII. Letters, digits and the
// other printable ASCII characters go as they are.
std::string FormValue(std::string_view value);
// "userlogin=" login "&" then "userpasswd=" password, or "userpasshs=" and
// the password's MD5 digest when hashPassword is true; values as FormValue
// writes them. Every buffer that held the password or its digest on the way
// is wiped.
platform::TSecretText AccountRequestBody(const std::string &login, const std::string &password, bool hashPassword);

// The request of one attempt on server: "http://" server "/" page with the
// head Host, Keep-Alive, Connection, User-Agent, Content-Type, Content-Length
// and no other header.
struct TAccountRequest {
    std::string Url;                  // "http://host[:port]/page"
    std::string ConnectHost;          // the host to connect to (an IPv6 address without brackets)
    std::string ConnectPort;          // "80" unless the entry names a port
    std::string Path;                 // of the request line
    std::vector<std::string> Headers; // in the order they are sent
    platform::TSecretText Body;
    // The request line, the headers, an empty line and the body, each line
    // of the head ended by CR LF.
    platform::TSecretText Bytes() const;
};
TAccountRequest BuildAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                                    const std::string &password, bool hashPassword);

// The bounds of one attempt. A card is under 2 KiB: a longer answer than
// maxAnswer is no account service's, and neither is one still unfinished
// after the deadline (a server sending one byte just inside every data wait).
constexpr std::uint64_t kMaxAccountAnswer = 1024 * 1024;
constexpr std::chrono::milliseconds kDefaultAttemptDeadline = std::chrono::minutes(5);
struct TAttemptBounds {
    std::chrono::milliseconds DataWait = platform::kDefaultDataWait;
    std::chrono::milliseconds Deadline = kDefaultAttemptDeadline;
    std::uint64_t MaxAnswer = kMaxAccountAnswer;
};

// The lines of a reply body: a line ends at CR LF, at a lone LF or at a lone
// CR; a NUL byte ends the text; a line end at the very end opens no empty line.
std::vector<std::string> SplitBodyLines(std::string_view body);

// Sends the form request. When the exchange succeeded (any status; the whole
// body read within the bounds), appends the body's lines to lines and returns true.
bool PostAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                        const std::string &password, bool hashPassword, std::vector<std::string> &lines,
                        const TAttemptBounds &bounds = {});
