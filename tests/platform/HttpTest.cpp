// One HTTP exchange (platform/Http) against each way the fake server can
// reply, and the fake server's own switches.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <thread>

#include "platform/Http.h"
#include "tools/FakeHttpServer.h"

using namespace fake;

namespace {

struct Exchange {
    platform::HttpResult result;
    std::string body;
};

// The default data wait is a short 300 ms so that the replies that stop sending fail quickly. A
// test that needs the connection to stay open longer passes its own value.
Exchange Post(const std::string &url, std::chrono::milliseconds dataWait = std::chrono::milliseconds(300))
{
    platform::HttpRequest request;
    request.url = url;
    // These three bytes are what the recording tests below look for at the end of the raw request.
    request.body = "x=1";
    request.dataWait = dataWait;
    Exchange exchange;
    exchange.result = platform::PerformHttp(request, [&](std::string_view bytes) {
        exchange.body.append(bytes);
        return true;
    });
    return exchange;
}

// status and body are compared only for a complete exchange; for a failed one the table gives 0 as
// a filler and the test relies on the curl code.
struct FramingCase {
    std::string name;
    Reply reply;
    bool complete;
    long status; // checked when complete
    int curlCode;
};

class Framings : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, ExchangeCompletesOrFailsAsTheReplyTravels)
{
    const FramingCase &c = GetParam();
    // c refers to the test parameter, which lives as long as the test, so the handler may keep a
    // reference to it.
    FakeHttpServer server([&](const RecordedRequest &) { return c.reply; });
    const Exchange exchange = Post("http://" + server.Address() + "/page");
    EXPECT_EQ(exchange.result.complete, c.complete) << exchange.result.error;
    EXPECT_EQ(exchange.result.curlCode, c.curlCode) << exchange.result.error;
    if (c.complete) {
        EXPECT_EQ(exchange.result.status, c.status);
        EXPECT_EQ(exchange.body, c.reply.body);
    }
}

const std::string kBody = "first line\r\nsecond line\r\n";

// A 404 still counts as complete, because the exchange itself ended well and judging the status is
// left to the caller. A body shorter than announced gives a partial file. Stall and Silent end as
// an aborted callback: the 300 ms data wait is the only time bound that Post sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framings,
    ::testing::Values(FramingCase{"Length", FramedReply(kBody, Framing::Length), true, 200, CURLE_OK},
                      FramingCase{"LengthZero", FramedReply("", Framing::Length), true, 200, CURLE_OK},
                      FramingCase{"ErrorStatusIsStillAnExchange", FramedReply(kBody, Framing::Length, 404), true, 404,
                                  CURLE_OK},
                      FramingCase{"Chunked", FramedReply(kBody, Framing::Chunked), true, 200, CURLE_OK},
                      FramingCase{"ContinueFirst", FramedReply(kBody, Framing::Length, 200, true), true, 200, CURLE_OK},
                      FramingCase{"Close", FramedReply(kBody, Framing::Close), true, 200, CURLE_OK},
                      FramingCase{"Short", FramedReply(kBody, Framing::Short), false, 0, CURLE_PARTIAL_FILE},
                      FramingCase{"Stall", FramedReply(kBody, Framing::Stall), false, 0, CURLE_ABORTED_BY_CALLBACK},
                      FramingCase{"Silent", FramedReply("", Framing::Silent), false, 0, CURLE_ABORTED_BY_CALLBACK}),
    [](const auto &info) { return info.param.name; });

TEST(FakeHttpServer, RecordsRawRequestsOfAllServersInArrivalOrder)
{
    // Both servers write into this one log, and the numbers 1 and 2 given to them tell their
    // requests apart.
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer first([](const RecordedRequest &) { return Reply{}; }, log, 1);
    FakeHttpServer second([](const RecordedRequest &) { return Reply{}; }, log, 2);
    // The second server is asked first, so the expected order 2, 1, 2 follows the arrival of the
    // requests and not the order in which the servers were made.
    for (const FakeHttpServer *server : {&second, &first, &second})
        EXPECT_TRUE(Post("http://" + server->Address() + "/a?b=c").result.complete);
    const auto requests = log->All();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].server, 2);
    EXPECT_EQ(requests[1].server, 1);
    EXPECT_EQ(requests[2].server, 2);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/a?b=c");
    EXPECT_EQ(requests[1].body, "x=1");
    EXPECT_TRUE(requests[1].complete);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(requests[1].raw.rfind("POST /a?b=c HTTP/1.0\r\nHost: " + first.Address() + "\r\n", 0), 0u)
        << requests[1].raw;
    // The last 7 bytes are the 4 of the two line ends that close the head and the 3 of the body,
    // so nothing stands between or after them.
    EXPECT_EQ(requests[1].raw.substr(requests[1].raw.size() - 7), "\r\n\r\nx=1");
}

TEST(FakeHttpServer, RequestWithoutBodyIsCompleteAfterItsHead)
{
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer server([](const RecordedRequest &) { return FramedReply("v", Framing::Length); }, log);
    // No body is set here. The request still goes out as a POST, but without a Content-Length, so
    // the server has to take it as complete once the head ends instead of waiting for more.
    platform::HttpRequest request;
    request.url = "http://" + server.Address() + "/Balvix/update/bvx.vers";
    std::string body;
    const auto result = platform::PerformHttp(request, [&](std::string_view b) {
        body.append(b);
        return true;
    });
    EXPECT_TRUE(result.complete) << result.error;
    EXPECT_EQ(body, "v");
    const auto requests = log->All();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].complete);
    EXPECT_EQ(requests[0].raw.rfind("POST /Balvix/update/bvx.vers HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(requests[0].raw.find("Content-Length"), std::string::npos);
    EXPECT_EQ(requests[0].body, "");
}

TEST(FakeHttpServer, RefusingKeepsThePortAndCanListenAgain)
{
    FakeHttpServer server([](const RecordedRequest &) { return FramedReply("ok", Framing::Length); });
    // The URL is built once and used in both rounds, which works only if the server comes back on
    // the same port.
    const std::string url = "http://" + server.Address() + "/";
    const uint16_t port = server.Port();
    // The second round shows that the switch can be thrown again after the server has resumed
    // listening.
    for (int round = 0; round < 2; ++round) {
        server.SetRefusing(true);
        EXPECT_EQ(Post(url).result.curlCode, CURLE_COULDNT_CONNECT);
        EXPECT_EQ(server.Port(), port);
        server.SetRefusing(false);
        EXPECT_EQ(Post(url).body, "ok");
    }
}

TEST(FakeHttpServer, DroppingConnectionsEndsASilentReply)
{
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer server([](const RecordedRequest &) { return FramedReply("", Framing::Silent); }, log);
    platform::HttpResult result;
    // Post blocks until the connection ends, so it runs on its own thread. It uses the default
    // data wait because 300 ms could run out before the drop and give a different curl code.
    std::thread client([&] { result = Post("http://" + server.Address() + "/", platform::kDefaultDataWait).result; });
    // Dropping before the request has arrived would test nothing, so the log is awaited first.
    ASSERT_TRUE(log->WaitForCount(1, std::chrono::minutes(1)));
    server.DropConnections();
    // result is written by the client thread and may be read only after this join.
    client.join();
    EXPECT_FALSE(result.complete);
    // No byte of a reply came before the close, which curl reports as an empty reply and not as a
    // partial one.
    EXPECT_EQ(result.curlCode, CURLE_GOT_NOTHING);
}

TEST(FakeHttpServer, ReplyChangesBetweenRequests)
{
    FakeHttpServer server([](const RecordedRequest &) { return FramedReply("one", Framing::Length); });
    EXPECT_EQ(Post("http://" + server.Address() + "/").body, "one");
    // The new handler changes the framing along with the text, and the server keeps its address.
    server.SetHandler([](const RecordedRequest &) { return FramedReply("two", Framing::Chunked); });
    EXPECT_EQ(Post("http://" + server.Address() + "/").body, "two");
}

TEST(PerformHttp, SinkThatRefusesAbortsTheExchange)
{
    FakeHttpServer server(
        [](const RecordedRequest &) { return FramedReply(std::string(100000, 'z'), Framing::Length); });
    platform::HttpRequest request;
    request.url = "http://" + server.Address() + "/";
    std::size_t calls = 0;
    // The first call gives 1 < 2 and accepts, the second gives 2 < 2 and refuses. A final count of
    // 2 shows that the sink is not called again after it refuses; the 100000 bytes are there so
    // that the body arrives in more than one piece.
    const auto result = platform::PerformHttp(request, [&](std::string_view) { return ++calls < 2; });
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.curlCode, CURLE_WRITE_ERROR);
    EXPECT_EQ(calls, 2u);
}

} // namespace
