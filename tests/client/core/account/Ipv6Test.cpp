// IPv6 server entries: bracketed with a port, and bare ("::1"), which goes
// to port 80 as "[::1]".
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "AccountTestSupport.h"
#include "client/core/HttpInet.h"

using namespace fake;

namespace {

Reply CardReply()
{
    Reply reply;
    reply.body = "<card/>\r\n";
    return reply;
}

TEST(Ipv6, BracketedEntryWithPortReachesTheServer)
{
    auto log = std::make_shared<RequestLog>();
    FakeHttpServer server([](const RecordedRequest &) { return CardReply(); }, log, 1, ServerEndpoint{"::1", 0});
    const std::string entry = "[::1]:" + std::to_string(server.Port());
    EXPECT_EQ(QueryAccountServer(entry, "stat.php", "u", "p", false), "<card/>\n\r");
    const auto requests = log->All();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw.rfind("POST /stat.php HTTP/1.0\r\nHost: " + entry + "\r\n", 0), 0u) << requests[0].raw;
}

// Brings up the loopback device of the calling thread's network namespace.
bool LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Port 80 is the machine's to give: the server binds it inside a network
// namespace of its own, entered by one thread; the fake server's thread and
// the query run there too.
TEST(Ipv6, BareAddressGoesToPort80WithTheAddressInBrackets)
{
    std::string skipped;
    std::string failed;
    std::string answer;
    std::vector<RecordedRequest> requests;
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = std::string("no network namespace of our own: ") + std::strerror(errno);
            return;
        }
        if (!LoopbackUp()) {
            skipped = "cannot bring up the loopback device";
            return;
        }
        try {
            auto log = std::make_shared<RequestLog>();
            FakeHttpServer server([](const RecordedRequest &) { return CardReply(); }, log, 1,
                                  ServerEndpoint{"::1", 80});
            answer = QueryAccountServer("::1", "stat.php", "u", "p", false);
            requests = log->All();
        } catch (const std::exception &e) {
            failed = e.what();
        }
    });
    inside.join();
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    ASSERT_EQ(failed, "");
    EXPECT_EQ(answer, "<card/>\n\r");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw.rfind("POST /stat.php HTTP/1.0\r\nHost: [::1]\r\nKeep-Alive: 300\r\n", 0), 0u)
        << requests[0].raw;
}

} // namespace
