// One plain HTTP exchange (platform/PlainHttp) against each way a reply can
// travel or go wrong: each ends complete or in its own failure.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <thread>

#include "TestEnv.h"
#include "platform/PlainHttp.h"
#include "tools/ScriptedReplies.h"

using namespace fake;
using platform::PlainHttpFailure;
using std::chrono::milliseconds;

namespace {

// The body limit that Exchange sets, 65536 bytes, and the longest body still accepted:
// BodyOfExactlyTheCap completes with 65536, LengthOverTheCap fails as TooLarge with 65537.
constexpr std::uint64_t kCap = 64 * 1024;

// Sends bytes to the fake server over loopback. The two time limits are apart on purpose: a server
// that goes quiet runs into dataWait after one second, while Trickle, given 300 ms, stays below
// dataWait and has to be stopped by the three-second deadline. Bringing the limits together would
// blur Silence and Deadline.
platform::PlainHttpResult Exchange(const FakeHttpServer &server, const std::string &bytes = "POST /p HTTP/1.0\r\n\r\n")
{
    platform::PlainHttpRequest request;
    request.host = "127.0.0.1";
    request.port = std::to_string(server.Port());
    request.bytes = bytes;
    request.dataWait = milliseconds(1000);
    request.deadline = milliseconds(3000);
    request.maxBody = kCap;
    return platform::PerformPlainHttp(request);
}

// One row of the table below. The name becomes part of the gtest name, so it has to be unique and
// made of letters and digits. Failing rows leave status at 0, which is not compared.
struct ExchangeCase {
    std::string name;
    Reply reply;
    PlainHttpFailure failure;
    int status; // checked when complete
};

class Exchanges : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchanges, CompleteOrFailInTheirOwnWay)
{
    const ExchangeCase &c = GetParam();
    FakeHttpServer server([&](const RecordedRequest &) { return c.reply; });
    const auto result = Exchange(server);
    // Compared as int so that a mismatch prints a readable number for the scoped enum.
    EXPECT_EQ(static_cast<int>(result.failure), static_cast<int>(c.failure)) << result.error;
    EXPECT_EQ(result.complete, c.failure == PlainHttpFailure::None) << result.error;
    if (result.complete) {
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.reply.body);
    } else {
        EXPECT_FALSE(result.error.empty());
    }
    // Checked for failed exchanges as well: an endless reply may leave a partial body behind, but
    // not one above the cap.
    EXPECT_LE(result.body.size(), kCap);
}

// The CRLFs inside the body are the bytes that also end header lines and chunks, so a reader that
// splits on them would return a different body.
const std::string kBody = "first line\r\nsecond line\r\n";

// The failure column describes the exchange, not the server's answer: a 500 that arrives whole is
// None. Short and Stall both lack part of the body, yet one is expected as Ended and the other as
// Silence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Exchanges,
    ::testing::Values(
        ExchangeCase{"Length", FramedReply(kBody, Framing::Length), PlainHttpFailure::None, 200},
        ExchangeCase{"LengthZero", FramedReply("", Framing::Length), PlainHttpFailure::None, 200},
        ExchangeCase{"ErrorStatusIsStillAnExchange", FramedReply(kBody, Framing::Length, 500), PlainHttpFailure::None,
                     500},
        ExchangeCase{"Chunked", FramedReply(kBody, Framing::Chunked), PlainHttpFailure::None, 200},
        ExchangeCase{"ContinueFirst", FramedReply(kBody, Framing::Length, 200, true), PlainHttpFailure::None, 200},
        ExchangeCase{"Close", FramedReply(kBody, Framing::Close), PlainHttpFailure::None, 200},
        ExchangeCase{"BodyOfExactlyTheCap", FramedReply(std::string(kCap, 'b'), Framing::Chunked),
                     PlainHttpFailure::None, 200},
        ExchangeCase{"Short", FramedReply(kBody, Framing::Short), PlainHttpFailure::Ended, 0},
        ExchangeCase{"Stall", FramedReply(kBody, Framing::Stall), PlainHttpFailure::Silence, 0},
        ExchangeCase{"Silent", FramedReply("", Framing::Silent), PlainHttpFailure::Silence, 0},
        ExchangeCase{"Trickle", TrickleReply(milliseconds(300)), PlainHttpFailure::Deadline, 0},
        ExchangeCase{"EndlessChunked", EndlessChunkedReply(), PlainHttpFailure::TooLarge, 0},
        ExchangeCase{"EndlessClosing", EndlessClosingReply(), PlainHttpFailure::TooLarge, 0},
        ExchangeCase{"LengthOverTheCap", FramedReply(std::string(kCap + 1, 'b'), Framing::Length),
                     PlainHttpFailure::TooLarge, 0},
        ExchangeCase{"BadChunkSize", BadChunkSizeReply("zz"), PlainHttpFailure::Malformed, 0},
        ExchangeCase{"HeaderLineOfOneMiB", LongHeaderLineReply(1024 * 1024), PlainHttpFailure::Malformed, 0},
        ExchangeCase{"ResetInMidBody", ResetMidBodyReply(), PlainHttpFailure::Receive, 0}),
    [](const auto &info) { return info.param.name; });

TEST(PlainHttp, RequestBytesGoOutAsGiven)
{
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer server([](const RecordedRequest &) { return FramedReply("ok", Framing::Length); }, log);
    const std::string bytes = "POST /x HTTP/1.0\r\nHost: h\r\nContent-Length: 3\r\n\r\na=b";
    EXPECT_TRUE(Exchange(server, bytes).complete);
    const auto requests = log->All();
    // Exactly one request: a silent retry would show up as a second one. The assert also guards
    // the index below.
    ASSERT_EQ(requests.size(), 1u);
    // Compared with the raw bytes, so an added, reordered or rewritten header fails the test.
    EXPECT_EQ(requests[0].raw, bytes);
}

TEST(PlainHttp, GarbageInsteadOfAReplyIsMalformed)
{
    auto script = std::make_shared<WireScript>();
    // Index 0 yields the text and every later index nullopt, which ends the script after one
    // piece.
    script->piece = [](std::size_t index) -> std::optional<WirePiece> {
        if (index > 0)
            return std::nullopt;
        // The blank line at the end makes this a whole head, so the failure has to come from its
        // content and not from the connection ending early, which would be Ended.
        return WirePiece{"SSH-2.0-OpenSSH_9.2\r\n\r\n"};
    };
    Reply reply;
    reply.script = script;
    FakeHttpServer server([&](const RecordedRequest &) { return reply; });
    EXPECT_EQ(static_cast<int>(Exchange(server).failure), static_cast<int>(PlainHttpFailure::Malformed));
}

// A server that closes the connection before a whole head, or without a
// byte, sent no reply.
TEST(PlainHttp, CloseBeforeAWholeHeadEndsTheExchange)
{
    // The second text has a whole status line with 200 but stops inside a header name; the status
    // alone must not make it a reply.
    for (const std::string bytes : {"", "HTTP/1.0 200 OK\r\nContent-"}) {
        auto script = std::make_shared<WireScript>();
        // With empty bytes, index 0 already gives nullopt, so nothing is sent. The lambda holds
        // its own copy of bytes.
        script->piece = [bytes](std::size_t index) -> std::optional<WirePiece> {
            if (index > 0 || bytes.empty())
                return std::nullopt;
            return WirePiece{bytes};
        };
        Reply reply;
        reply.script = script;
        FakeHttpServer server([&](const RecordedRequest &) { return reply; });
        const auto result = Exchange(server);
        EXPECT_EQ(static_cast<int>(result.failure), static_cast<int>(PlainHttpFailure::Ended)) << bytes;
        EXPECT_FALSE(result.complete);
    }
}

TEST(PlainHttp, RefusedConnectionAndUnknownHost)
{
    FakeHttpServer server([](const RecordedRequest &) { return Reply{}; });
    // Switched on after the server has started, so Port() still gives a number to connect to and
    // the failure is Connect.
    server.SetRefusing(true);
    EXPECT_EQ(static_cast<int>(Exchange(server).failure), static_cast<int>(PlainHttpFailure::Connect));

    platform::PlainHttpRequest request;
    request.host = "no-such-host.invalid"; // .invalid never resolves
    request.port = "80";
    EXPECT_EQ(static_cast<int>(platform::PerformPlainHttp(request).failure),
              static_cast<int>(PlainHttpFailure::Resolve));
}

// The deliverable itself: the long-running client carries no TLS stack and
// no libcurl, not even through another library.
TEST(ClientProgram, LinksNeitherCurlNorATlsStack)
{
    // ldd also lists the libraries that other libraries pull in. The single quotes keep a path
    // with spaces in one piece.
    const std::string command = "ldd '" + (testsupport::BinDir() / "Balvix").string() + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> ldd(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(ldd);
    std::string listing;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), ldd.get()))
        listing.append(buffer.data(), n);
    // Proves that ldd really listed the program. Without it, an empty listing would pass every
    // check for an absent library below.
    ASSERT_NE(listing.find("libQt6Widgets"), std::string::npos) << listing;
    // Matched as substrings, so "libssl" also finds a name with a version such as libssl.so.3.
    for (const char *library : {"libcurl", "libssl", "libcrypto", "libgnutls", "libnghttp2", "libldap", "libkrb5"})
        EXPECT_EQ(listing.find(library), std::string::npos) << library << " in\n" << listing;
}

} // namespace
