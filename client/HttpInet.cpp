/*
 * Turns one server entry and the login data into a POST, runs it and cuts the reply into lines.
 * PostAccountRequest drives the path: BuildAccountRequest splits the entry and fills in body and
 * head, PerformHttp hands the reply to a callback chunk by chunk, and SplitBodyLines cuts the
 * collected text. Calls share no state.
 */
#include "client/HttpInet.h"

#include "client/Umd5.h"

namespace {

constexpr std::string_view kDefaultPort = "80";

} // namespace

TServerAddress SplitServerEntry(const std::string &server)
{
    // The entry is host[:port]; anything from a '/' on is no part of either.
    const std::string authority = server.substr(0, server.find('/'));
    // A bracketed IPv6 address carries colons of its own.
    const std::size_t hostEnd = authority.rfind(']') == std::string::npos ? 0 : authority.rfind(']');
    // Searching from the closing bracket skips the address's own colons: "[::1]:8080" gives host
    // "[::1]" and port "8080". Without a colon, npos makes the next substr take everything.
    const std::size_t colon = authority.find(':', hostEnd);
    TServerAddress address;
    address.Host = authority.substr(0, colon);
    if (colon != std::string::npos)
        address.Port = authority.substr(colon + 1);
    if (address.Host.empty())
        address.Host = "localhost";
    return address;
}

std::string AccountRequestBody(const std::string &login, const std::string &password, bool hashPassword)
{
    std::string body = "userlogin=" + login + "&";
    body += hashPassword ? "userpasshs=" + Md5Hex(password) : "userpasswd=" + password;
    return body;
}

platform::HttpRequest BuildAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                                          const std::string &password, bool hashPassword,
                                          std::chrono::milliseconds dataWait)
{
    const TServerAddress address = SplitServerEntry(server);
    const bool portNamed = !address.Port.empty();
    const std::string hostAndPort = address.Host + (portNamed ? ":" + address.Port : "");
    const std::string rest = server.find('/') == std::string::npos ? "" : server.substr(server.find('/'));

    platform::HttpRequest request;
    request.url = "http://" + hostAndPort + rest + "/" + page;
    request.method = "POST";
    // Must be set before the headers, since Content-Length is counted from it.
    request.body = AccountRequestBody(login, password, hashPassword);
    request.dataWait = dataWait;
    // Host carries the port only when it is named and differs from "80": "srv:8080" goes out
    // whole, "srv:80" as "srv". The URL keeps the port in both cases.
    request.headers = {
        "Host: " + (portNamed && address.Port != kDefaultPort ? hostAndPort : address.Host),
        "Keep-Alive: 300",
        "Connection: keep-alive",
        "User-Agent: Mozilla/4.0 (compatible; Synapse)",
        "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: " + std::to_string(request.body->size()),
        // Empty values keep curl from adding headers of its own.
        "Accept:",
        "Expect:",
    };
    return request;
}

std::vector<std::string> SplitBodyLines(std::string_view body)
{
    body = body.substr(0, body.find('\0'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(body.substr(start));
            break;
        }
        // Empty lines are kept: a CR LF LF b gives "a", "" and "b", because CR LF is skipped as
        // one end and the second LF closes a line of no length.
        lines.emplace_back(body.substr(start, end - start));
        start = end + 1;
        if (body[end] == '\r' && start < body.size() && body[start] == '\n')
            ++start;
    }
    return lines;
}

bool PostAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                        const std::string &password, bool hashPassword, std::vector<std::string> &lines,
                        std::chrono::milliseconds dataWait)
{
    std::string text;
    bool textEnded = false; // a NUL ends the text; the rest is read but not kept
    const auto result = platform::PerformHttp(
        BuildAccountRequest(server, page, login, password, hashPassword, dataWait), [&](std::string_view bytes) {
            if (!textEnded) {
                const std::size_t nul = bytes.find('\0');
                textEnded = nul != std::string_view::npos;
                // Without a NUL, nul is npos and the whole chunk is appended.
                text.append(bytes.substr(0, nul));
            }
            return true;
        });
    // On failure lines stays untouched and the text received so far is dropped.
    if (!result.complete)
        return false;
    const auto bodyLines = SplitBodyLines(text);
    lines.insert(lines.end(), bodyLines.begin(), bodyLines.end());
    return true;
}
