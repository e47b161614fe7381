// The bounds of one HTTP exchange (platform/Http): the longest body and the
// deadline, against the hostile replies of the fake server. Every hostile
// reply ends, in the failure its bound gives.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "platform/Http.h"
#include "tools/FakeHttpServer.h"
#include "tools/ScriptedReplies.h"

using namespace fake;
using namespace std::chrono_literals;

namespace {

struct Exchange {
    platform::HttpResult result;
    std::string body;
};

// The tests fill this by position: body limit, time left, data wait. An empty optional leaves that
// bound out of the request.
struct Bounds {
    std::optional<std::uint64_t> maxBody;
    std::optional<std::chrono::milliseconds> timeLeft;
    std::chrono::milliseconds dataWait = 30s;
};

Exchange Fetch(const FakeHttpServer &server, const Bounds &bounds)
{
    platform::HttpRequest request;
    request.url = "http://" + server.Address() + "/file";
    request.body = std::nullopt;
    request.dataWait = bounds.dataWait;
    request.maxBody = bounds.maxBody;
    // The deadline is a point in time, so it is computed here, just before the exchange; the time
    // spent starting the server does not count against it.
    if (bounds.timeLeft)
        request.deadline = std::chrono::steady_clock::now() + *bounds.timeLeft;
    Exchange exchange;
    // The sink accepts every piece, so a body cut short is the work of the bounds and not of the
    // sink.
    exchange.result = platform::PerformHttp(request, [&](std::string_view bytes) {
        exchange.body.append(bytes);
        return true;
    });
    return exchange;
}

Reply WithBody(std::string body, Framing framing)
{
    Reply reply;
    reply.body = std::move(body);
    reply.framing = framing;
    return reply;
}

// Six exchanges: three framings, each with 100000 and 100001 bytes. With Chunked and Close no
// total length is announced up front, so there the limit has to be kept by counting the bytes as
// they arrive.
TEST(HttpBounds, BodyOfExactlyTheLimitPassesOneByteMoreFails)
{
    constexpr std::uint64_t limit = 100000;
    for (Framing framing : {Framing::Length, Framing::Chunked, Framing::Close}) {
        for (std::uint64_t size : {limit, limit + 1}) {
            FakeHttpServer server([&](const RecordedRequest &) { return WithBody(std::string(size, 'b'), framing); });
            const Exchange exchange = Fetch(server, {limit, std::nullopt});
            const bool fits = size <= limit;
            EXPECT_EQ(exchange.result.complete, fits) << static_cast<int>(framing) << " " << size;
            EXPECT_EQ(exchange.result.bodyTooLarge, !fits) << static_cast<int>(framing) << " " << size;
            // This holds for the failing size too: of 100001 bytes the sink gets 100000 at most.
            EXPECT_LE(exchange.body.size(), limit) << "the sink never sees more than the limit";
            if (fits) {
                EXPECT_EQ(exchange.body.size(), size);
            }
        }
    }
}

// The server announces 5000 bytes against a limit of 1000. The empty body shows that the announced
// length alone ends the exchange; counting the bytes could have let up to 1000 through first.
TEST(HttpBounds, AnnouncedLengthBeyondTheLimitFailsBeforeTheBody)
{
    FakeHttpServer server([](const RecordedRequest &) { return WithBody(std::string(5000, 'b'), Framing::Length); });
    const Exchange exchange = Fetch(server, {1000, std::nullopt});
    EXPECT_FALSE(exchange.result.complete);
    EXPECT_TRUE(exchange.result.bodyTooLarge);
    EXPECT_EQ(exchange.body, "");
}

// With 0 ms left the deadline equals the time at which it was computed, so it has passed by the
// time the exchange looks at it. The empty log proves that no request reached the server.
TEST(HttpBounds, DeadlineAlreadyPassedAsksNothing)
{
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer server([](const RecordedRequest &) { return WithBody("ok", Framing::Length); }, log);
    const Exchange exchange = Fetch(server, {std::nullopt, 0ms});
    EXPECT_FALSE(exchange.result.complete);
    EXPECT_TRUE(exchange.result.deadlinePassed);
    EXPECT_EQ(log->Count(), 0u);
}

// The data wait of 10 minutes is far longer than the 500 ms deadline, so only the deadline can
// explain an end with deadlinePassed set.
TEST(HttpBounds, DeadlineEndsASilentServerBeforeTheDataWait)
{
    FakeHttpServer server([](const RecordedRequest &) { return WithBody("", Framing::Silent); });
    const Exchange exchange = Fetch(server, {std::nullopt, 500ms, 10min});
    EXPECT_FALSE(exchange.result.complete);
    EXPECT_TRUE(exchange.result.deadlinePassed);
}

// Each hostile reply against an exchange bounded by a 1 MiB body and a 3 s
// deadline, with a data wait of 30 s that a trickle keeps from firing.
struct HostileCase {
    // The handler builds its reply from this kind, and the instantiation below also derives the
    // test's name from it.
    Hostile kind;
    bool complete; // an exchange that ended well (the caller judges status and body)
    long status;   // when complete
    bool tooLarge;
    bool deadlinePassed;
    int curlCode;
};

class HostileReplies : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileReplies, EndInTheFailureOfTheirBound)
{
    const HostileCase &c = GetParam();
    HostileOptions options;
    // One step every 100 ms stays far below the 30 s data wait, which leaves the 3 s deadline to
    // end a trickle.
    options.trickleInterval = 100ms;
    options.location = "/elsewhere";
    const std::string body = "line one\r\nline two\r\n";
    auto log = std::make_shared<RequestLog>();
    // The handler holds references to c, body and options, so these are declared before the server
    // and outlive it.
    FakeHttpServer server([&](const RecordedRequest &) { return HostileReply(c.kind, body, options); }, log);

    const Exchange exchange = Fetch(server, {1024 * 1024, 3s});
    EXPECT_EQ(exchange.result.complete, c.complete) << exchange.result.error;
    EXPECT_EQ(exchange.result.bodyTooLarge, c.tooLarge) << exchange.result.error;
    EXPECT_EQ(exchange.result.deadlinePassed, c.deadlinePassed) << exchange.result.error;
    EXPECT_EQ(exchange.result.curlCode, c.curlCode) << exchange.result.error;
    // Checked for each kind, also where the exchange fails: an endless reply may deliver bytes up
    // to the limit but none beyond.
    EXPECT_LE(exchange.body.size(), 1024u * 1024u);
    if (c.complete) {
        EXPECT_EQ(exchange.result.status, c.status);
    }
    EXPECT_EQ(log->Count(), 1u) << "nothing else is asked (a redirect is not followed)";
    // The body is 20 bytes and the 100000 empty lines add 200000, so 200020 bytes arrive, well
    // under the limit of 1048576. Many lines alone are no reason to fail.
    if (c.kind == Hostile::ManyLines) {
        std::string expected = body;
        for (int i = 0; i < 100000; ++i)
            expected += "\r\n";
        EXPECT_EQ(exchange.body, expected);
    }
}

// The flags tell failures apart where the curl code is too coarse. A passed deadline shows as an
// aborted callback and an oversized body as a write error, each with its own flag; the broken
// chunk sizes and the reset set neither flag and are known by the receive error alone.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileReplies,
    testing::Values(HostileCase{Hostile::Trickle, false, 0, false, true, CURLE_ABORTED_BY_CALLBACK},
                    HostileCase{Hostile::Endless, false, 0, true, false, CURLE_WRITE_ERROR},
                    HostileCase{Hostile::EndlessChunked, false, 0, true, false, CURLE_WRITE_ERROR},
                    HostileCase{Hostile::BadChunkSize, false, 0, false, false, CURLE_RECV_ERROR},
                    HostileCase{Hostile::OverflowingChunkSize, false, 0, false, false, CURLE_RECV_ERROR},
                    HostileCase{Hostile::ManyLines, true, 200, false, false, CURLE_OK},
                    // curl keeps at most 100 KiB of head and gives up beyond.
                    HostileCase{Hostile::LongHeaderLine, false, 0, false, false, CURLE_OUT_OF_MEMORY},
                    HostileCase{Hostile::ResetMidBody, false, 0, false, false, CURLE_RECV_ERROR},
                    HostileCase{Hostile::Redirect, true, 302, false, false, CURLE_OK}),
    [](const auto &info) {
        // GoogleTest allows only letters, digits and underscores in a parameter name, so the
        // dashes are dropped.
        std::string name;
        for (char ch : HostileName(info.param.kind))
            if (ch != '-')
                name += ch;
        return name;
    });

// Name and kind must lead back to each other for each listed kind; a name that is not in the list
// gives an empty optional rather than some default kind.
TEST(HostileReplies, EveryKindHasANameThatFindsIt)
{
    for (const auto &kind : HostileKinds())
        EXPECT_EQ(HostileNamed(kind.name), kind.kind) << kind.name;
    EXPECT_EQ(HostileNamed("gentle"), std::nullopt);
}

} // namespace
