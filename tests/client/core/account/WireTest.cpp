// The request on the wire, byte for byte, and the address it goes to.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "client/core/HttpInet.h"

using namespace accounttest;
using namespace fake;

namespace {

// Gives two digits per byte, high nibble first, so the byte 0x0A becomes "0a". The loop variable
// must be unsigned: where char is signed, a byte such as 0xD0 would be negative and b >> 4 would
// index in front of kDigits. Lower case matches what Python's bytes.hex() prints, so the form test
// can compare the two as strings.
std::string HexLower(const std::string &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

// The host goes in exactly as given, port included, and length counts the bytes of the encoded
// body, not of the raw login and password. Because the result is compared as one string, the order
// and spelling of the headers are part of the check. The empty line at the end lets the caller
// append the body directly.
std::string Head(const std::string &host, std::size_t length)
{
    return "POST /stat.php HTTP/1.0\r\n"
           "Host: " +
           host +
           "\r\n"
           "Keep-Alive: 300\r\n"
           "Connection: keep-alive\r\n"
           "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// The login and password are raw, as a user would type them, while body is what they must look
// like after encoding or hashing. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct WireCase {
    std::string name;
    std::string hostName; // the server entry is hostName:<port of server 1>
    std::string login;
    std::string password;
    // True expects the digest in userpasshs, false the encoded password in userpasswd; the two
    // fields do not appear together.
    bool hashPassword;
    std::string body;
};

class Wire : public ::testing::TestWithParam<WireCase> {};

TEST_P(Wire, RequestBytesAreExact)
{
    const WireCase &c = GetParam();
    FakeAccountService service;
    // The port is known only once the fake service exists, so the table holds just the host name.
    // The same string serves as the server entry and as the expected Host header.
    const std::string server = c.hostName + ":" + std::to_string(service.Port(1));
    const std::string answer = QueryAccountServer(server, "stat.php", c.login, c.password, c.hashPassword);
    EXPECT_NE(answer, "");
    const auto requests = service.Log().All();
    // An assertion that stops the test, because requests[0] below must not be read from an empty
    // log. It also catches a request that was sent twice.
    ASSERT_EQ(requests.size(), 1u);
    // The comparison covers Content-Length too: with an empty login and password the body
    // "userlogin=&userpasswd=" has 22 bytes, so the head must say 22.
    EXPECT_EQ(requests[0].raw, Head(server, c.body.size()) + c.body);
}

// The login is encoded whether or not the password is hashed: "a&userpasswd=x" has to stay inside
// userlogin and not become a second password field. A digest has only hexadecimal digits and needs
// no encoding. An empty password still sends its field, either empty or with the MD5 of no bytes
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wire,
    ::testing::Values(WireCase{"PlainPassword", "127.0.0.1", "abonent", "Pa55word", false,
                               "userlogin=abonent&userpasswd=Pa55word"},
                      WireCase{"HashedPassword", "127.0.0.1", "abonent", "Pa55word", true,
                               "userlogin=abonent&userpasshs=f23c9a5dca7aef19a3db264c5c21a2f8"},
                      WireCase{"HostNameWithPort", "localhost", "abonent", "secret", true,
                               "userlogin=abonent&userpasshs=5ebe2294ecd0e0f08eab7690d2a6ee69"},
                      // Bytes that would add or cut fields are encoded.
                      WireCase{"FormBytesAreEncoded", "127.0.0.1", "a b+c%", "p&q=r", false,
                               "userlogin=a%20b%2Bc%25&userpasswd=p%26q%3Dr"},
                      WireCase{"LoginEncodedBesideADigest", "127.0.0.1", "a&userpasswd=x", "p&q", true,
                               "userlogin=a%26userpasswd%3Dx&userpasshs="
                               "aea4a55b67f162b4130c1ccea041f902"},
                      WireCase{"EmptyLoginAndPassword", "127.0.0.1", "", "", false, "userlogin=&userpasswd="},
                      WireCase{"EmptyPasswordHashed", "127.0.0.1", "u", "", true,
                               "userlogin=u&userpasshs=d41d8cd98f00b204e9800998ecf8427e"}),
    [](const auto &info) { return info.param.name; });

// Every byte value in a login and a plain password reads back whole through
// another form decoder (Python's), and the printable ASCII bytes that change
// no form's meaning go unencoded.
TEST(FormValues, EveryByteReadsBackThroughAnotherDecoder)
{
    // Bytes 1 to 255 once each. The zero byte has its own check at the end of the test, where the
    // string is built with an explicit length.
    std::string allBytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 1; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abonent", "Pa55word"},
        {allBytes, allBytes},
        {"пользователь", "пароль с пробелом"},
        {"a=b&c", "%41+%"},
        {"tab\there", "nl\ncr\rdel\x7f"},
    };
    // Latin-1 maps the 256 byte values one to one to characters, so decoding and encoding with it
    // returns the original bytes even when they are no valid UTF-8. Strict parsing turns a
    // malformed field into an exception and so a nonzero exit status. This decoder reads a bare
    // '+' as a blank, so a real plus sign survives only as %2B.
    static const char *script = R"(
import sys, urllib.parse
pairs = urllib.parse.parse_qsl(sys.stdin.read(), keep_blank_values=True, strict_parsing=True, encoding='latin-1')
print(' '.join(name + '=' + value.encode('latin-1').hex() for name, value in pairs))
)";
    for (const auto &[login, password] : cases) {
        SCOPED_TRACE(login);
        const std::string body = AccountRequestBody(login, password, false);
        // The body is built directly, without a server or a connection, and is what the script
        // reads from its standard input.
        const auto decoded = testsupport::Run({"/usr/bin/python3", "-c", script}, body);
        ASSERT_EQ(decoded.status, 0) << body;
        // Both sides are compared in hexadecimal, so line breaks and bytes outside ASCII cannot
        // disturb the one-line output: the login "a=b&c" must come back as 613d622663. The
        // trailing line break is the one print adds.
        EXPECT_EQ(decoded.output, "userlogin=" + HexLower(login) + " userpasswd=" + HexLower(password) + "\n");
    }
    // The printable ASCII characters missing from the punctuation here are the blank, '%', '&',
    // '+' and '=', which are the ones that get encoded.
    EXPECT_EQ(FormValue("!\"#$'()*,-./:;<>?@[\\]^_`{|}~AZaz09"), "!\"#$'()*,-./:;<>?@[\\]^_`{|}~AZaz09");
    // The length 6 is needed because the string starts with a zero byte; without it the
    // constructor would stop there and give an empty string. The expected escapes use capital
    // hexadecimal digits, unlike the password digests.
    EXPECT_EQ(FormValue(std::string("\0\x1f \x7f\x80\xff", 6)), "%00%1F%20%7F%80%FF");
}

// Passwords around and beyond the 55/56-byte boundary, where MD5 needs a
// second block for its padding, against digests of the coreutils md5sum.
struct DigestCase {
    std::string password;
    std::string digest;
};

class PasswordDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(PasswordDigest, BodyCarriesTheStandardDigestOfTheWholePassword)
{
    FakeAccountService service;
    // The answer is dropped on purpose, since only the body that reached the service matters here.
    QueryAccountServer(service.Address(1), "stat.php", "u", GetParam().password, true);
    const auto requests = service.Log().All();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "userlogin=u&userpasshs=" + GetParam().digest);
}

// MD5 works in 64-byte blocks and appends at least one marker byte and an 8-byte length. 55 + 1 +
// 8 = 64 just fills one block, while 56 bytes spill into a second. Lengths 64 and 65 end at and
// just past a full block of data, and 1000 bytes take 16 blocks, so a digest that covers only the
// start of the password would show.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PasswordDigest,
    ::testing::Values(DigestCase{std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
                      DigestCase{std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
                      DigestCase{std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
                      DigestCase{std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
                      DigestCase{std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
                      DigestCase{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                                 "57edf4a22be3c955ac49da2e2107b67a"},
                      DigestCase{std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"}));

TEST(WireProxy, ProxyVariablesAreIgnored)
{
    testsupport::ScopedEnv env;
    // If one of these variables were honoured, the connection would go to a port where nobody
    // answers, and the answer below would be empty.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        env.set(name, "http://127.0.0.1:9"); // nothing listens on the discard port
    // An inherited exception list that covers the loopback address would let the test pass even if
    // the proxy variables were honoured, so it is overridden.
    env.set("no_proxy", "");
    FakeAccountService service;
    EXPECT_NE(QueryAccountServer(service.Address(1), "stat.php", "u", "p", false), "");
    EXPECT_EQ(service.Log().Count(), 1u);
}

// What a server entry gives, for entries whose ports cannot be bound in a
// test: the address and Host header of the request, and where the connection
// goes (the host without IPv6 brackets, port 80 unless named).
struct EntryCase {
    std::string entry;
    std::string url;
    std::string host;
    std::string connectHost;
    std::string connectPort;
};

class Entry : public ::testing::TestWithParam<EntryCase> {};

// Nothing is sent here. The test looks only at the built request, which is why it can use names
// and ports that no service answers on.
TEST_P(Entry, GivesAddressHostHeaderAndWhereToConnect)
{
    const auto request = BuildAccountRequest(GetParam().entry, "stat.php", "u", "p", false);
    EXPECT_EQ(request.Url, GetParam().url);
    // Calling front() on an empty list is undefined, so the test has to stop here if there are no
    // headers.
    ASSERT_FALSE(request.Headers.empty());
    // Host must be the first header in the list, in the same place Head() expects it on the wire.
    EXPECT_EQ(request.Headers.front(), "Host: " + GetParam().host);
    EXPECT_EQ(request.ConnectHost, GetParam().connectHost);
    EXPECT_EQ(request.ConnectPort, GetParam().connectPort);
}

// A missing host becomes localhost, with or without a port behind it. IPv6 addresses are put in
// brackets in the address and the Host header but not in the connect host. "::1:8080" could be
// read two ways; it counts as one whole address on port 80, so a port for IPv6 needs brackets, as
// in "[::1]:8080".
INSTANTIATE_TEST_SUITE_P(
    Entries, Entry,
    ::testing::Values(EntryCase{"", "http://localhost/stat.php", "localhost", "localhost", "80"},
                      EntryCase{"stat.example.net", "http://stat.example.net/stat.php", "stat.example.net",
                                "stat.example.net", "80"},
                      EntryCase{"host:8080", "http://host:8080/stat.php", "host:8080", "host", "8080"},
                      EntryCase{"host:80", "http://host:80/stat.php", "host", "host", "80"},
                      EntryCase{":8080", "http://localhost:8080/stat.php", "localhost:8080", "localhost", "8080"},
                      EntryCase{"10.0.0.1", "http://10.0.0.1/stat.php", "10.0.0.1", "10.0.0.1", "80"},
                      EntryCase{"[2001:db8::1]:8080", "http://[2001:db8::1]:8080/stat.php", "[2001:db8::1]:8080",
                                "2001:db8::1", "8080"},
                      EntryCase{"[2001:db8::1]", "http://[2001:db8::1]/stat.php", "[2001:db8::1]", "2001:db8::1", "80"},
                      EntryCase{"[::1]:8080", "http://[::1]:8080/stat.php", "[::1]:8080", "::1", "8080"},
                      // Bare IPv6 addresses name no port: their last group is no port.
                      EntryCase{"::1", "http://[::1]/stat.php", "[::1]", "::1", "80"},
                      EntryCase{"2001:db8::1", "http://[2001:db8::1]/stat.php", "[2001:db8::1]", "2001:db8::1", "80"},
                      EntryCase{"::1:8080", "http://[::1:8080]/stat.php", "[::1:8080]", "::1:8080", "80"}));

} // namespace
