/*
 * Splits a server entry, builds the form request for it, sends that as one exchange and cuts the
 * reply into lines. PostAccountRequest drives the path: BuildAccountRequest takes the connect
 * address, the URL and the Host header from the same split entry, and Bytes then joins head and
 * body for the wire. The body and the joined bytes are held as TSecretText and sized before they
 * are filled.
 */
#include "client/core/HttpInet.h"

#include <algorithm>

#include "client/core/Umd5.h"
#include "platform/PlainHttp.h"

namespace {

constexpr std::string_view kDefaultPort = "80";

// "::1" or "2001:db8::1": more than one colon and no brackets. Such an entry
// cannot name a port (its last group would be read as one).
bool IsBareIpv6(std::string_view authority)
{
    // "::1" has two colons and counts as bare; "host:80" has one and "[::1]:80" has a bracket, so
    // both go on to the port search.
    return authority.find('[') == std::string_view::npos && std::count(authority.begin(), authority.end(), ':') > 1;
}

std::string Unbracketed(const std::string &host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

TServerAddress SplitServerEntry(const std::string &server)
{
    // The entry is host[:port]; anything from a '/' on is no part of either.
    const std::size_t slash = server.find('/');
    // Without a slash the position is npos, and substr then takes the whole entry.
    const std::string authority = server.substr(0, slash);
    TServerAddress address;
    address.Path = slash == std::string::npos ? "" : server.substr(slash);
    if (IsBareIpv6(authority)) {
        address.Host = "[" + authority + "]";
        return address;
    }
    // A bracketed IPv6 address carries colons of its own.
    const std::size_t hostEnd = authority.rfind(']') == std::string::npos ? 0 : authority.rfind(']');
    // The search starts at the closing bracket: in "[::1]:8080" that is position 4, so the colon
    // found is the one at 5, giving host "[::1]" and port "8080". A plain "host:8080" is searched
    // from its start.
    const std::size_t colon = authority.find(':', hostEnd);
    address.Host = authority.substr(0, colon);
    if (colon != std::string::npos)
        address.Port = authority.substr(colon + 1);
    // Reached by an empty entry and by one such as ":8080", which becomes localhost with port
    // 8080.
    if (address.Host.empty())
        address.Host = "localhost";
    return address;
}

namespace {

// Appends value to encoded as FormValue writes it.
template <class Text>
void AppendFormValue(Text &encoded, std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
        // Where char is signed, a byte such as 0xE9 would be negative and its shifted value would
        // index before kHex. As unsigned it is written "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool changesTheForm = byte <= ' ' || byte >= 0x7F || c == '&' || c == '=' || c == '+' || c == '%';
        if (!changesTheForm) {
            encoded.push_back(c);
            continue;
        }
        encoded.push_back('%');
        encoded.push_back(kHex[byte >> 4]);
        encoded.push_back(kHex[byte & 0x0F]);
    }
}

} // namespace

std::string FormValue(std::string_view value)
{
    std::string encoded;
    encoded.reserve(value.size());
    AppendFormValue(encoded, value);
    return encoded;
}

platform::TSecretText AccountRequestBody(const std::string &login, const std::string &password, bool hashPassword)
{
    // kPassword and kDigest are equally long, so the reservation below fits either branch. A byte
    // takes three characters at worst ("%" and two digits), and an MD5 digest in hex takes 32.
    constexpr std::string_view kLogin = "userlogin=", kPassword = "&userpasswd=", kDigest = "&userpasshs=";
    platform::TSecretText body;
    // Room for every byte encoded, so that no buffer is left behind by growing.
    body.reserve(kLogin.size() + 3 * login.size() + kPassword.size() + std::max<std::size_t>(3 * password.size(), 32));
    body.append(kLogin);
    AppendFormValue(body, login);
    if (hashPassword) {
        body.append(kDigest);
        body.append(platform::TSecretText(Md5Hex(password)).Text());
    } else {
        body.append(kPassword);
        AppendFormValue(body, password);
    }
    return body;
}

platform::TSecretText TAccountRequest::Bytes() const
{
    constexpr std::string_view kMethod = "POST ", kVersion = " HTTP/1.0", kLineEnd = "\r\n";
    // The exact final size. Of the two line ends counted here, one closes the request line and the
    // other is the empty line before the body; each header adds its own in the loop. A part added
    // to the output must be added here too, or the buffer may grow while it holds the body.
    std::size_t size = kMethod.size() + Path.size() + kVersion.size() + 2 * kLineEnd.size() + Body.size();
    for (const auto &header : Headers)
        size += header.size() + kLineEnd.size();
    platform::TSecretText bytes;
    bytes.reserve(size);
    bytes.append(kMethod);
    bytes.append(Path);
    bytes.append(kVersion);
    bytes.append(kLineEnd);
    for (const auto &header : Headers) {
        bytes.append(header);
        bytes.append(kLineEnd);
    }
    bytes.append(kLineEnd);
    bytes.append(Body.Text());
    return bytes;
}

TAccountRequest BuildAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                                    const std::string &password, bool hashPassword)
{
    const TServerAddress address = SplitServerEntry(server);
    const bool portNamed = !address.Port.empty();
    const std::string hostAndPort = address.Host + (portNamed ? ":" + address.Port : "");

    TAccountRequest request;
    request.Path = address.Path + "/" + page;
    request.Url = "http://" + hostAndPort + request.Path;
    // Brackets belong to the URL and the Host header; the connection gets the plain address, so
    // "[::1]" becomes "::1".
    request.ConnectHost = Unbracketed(address.Host);
    request.ConnectPort = portNamed ? address.Port : std::string(kDefaultPort);
    request.Body = AccountRequestBody(login, password, hashPassword);
    // Built after the body because Content-Length is the size of the encoded body, not of the
    // login and password as typed. The Host header leaves out port 80 even when the entry names
    // it, while Url keeps it.
    request.Headers = {
        "Host: " + (portNamed && address.Port != kDefaultPort ? hostAndPort : address.Host),
        "Keep-Alive: 300",
        "Connection: keep-alive",
        "User-Agent: Mozilla/4.0 (compatible; Synapse)",
        "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: " + std::to_string(request.Body.size()),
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
        lines.emplace_back(body.substr(start, end - start));
        start = end + 1;
        // The CR and LF of a pair are stepped over together, otherwise the LF would count as a
        // second, empty line. "a\r\n\r\nb" thus gives "a", "" and "b".
        if (body[end] == '\r' && start < body.size() && body[start] == '\n')
            ++start;
    }
    return lines;
}

bool PostAccountRequest(const std::string &server, const std::string &page, const std::string &login,
                        const std::string &password, bool hashPassword, std::vector<std::string> &lines,
                        const TAttemptBounds &bounds)
{
    const TAccountRequest request = BuildAccountRequest(server, page, login, password, hashPassword);
    platform::PlainHttpRequest exchange;
    exchange.host = request.ConnectHost;
    exchange.port = request.ConnectPort;
    exchange.bytes = request.Bytes();
    exchange.dataWait = bounds.DataWait;
    exchange.deadline = bounds.Deadline;
    exchange.maxBody = bounds.MaxAnswer;
    const platform::PlainHttpResult result = platform::PerformPlainHttp(exchange);
    // An incomplete exchange leaves lines as the caller passed it, so part of a card is never
    // added.
    if (!result.complete)
        return false;
    const auto bodyLines = SplitBodyLines(result.body);
    lines.insert(lines.end(), bodyLines.begin(), bodyLines.end());
    return true;
}
