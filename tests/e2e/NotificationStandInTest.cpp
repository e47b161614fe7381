// The program's notification transport against servers that a real one does
// not imitate (tests/e2e/notification-server.py on a session bus of the
// test's own): one that never says what it can show, and one that shows
// bodies as plain text.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

#include "NotificationKit.h"
#include "Desktop.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

using e2e::ErrorNotice;
using e2e::WaitHandlingEvents;

const QString kMarkupText = QStringLiteral("<b>два</b> & \"три\"");
const std::string kEscapedText = "&lt;b&gt;два&lt;/b&gt; &amp; &quot;три&quot;";

// The stand-in server in one of its modes; constructed once it owns the name.
class StandInServer {
public:
    StandInServer(const std::string &mode, const fs::path &logDir, const e2e::SessionBus &bus)
        : bus_(bus), log_(logDir / ("server-" + mode + ".log")),
          server_({"/usr/bin/python3", (testsupport::SourceDir() / "tests" / "e2e" / "notification-server.py").string(),
                   mode},
                  e2e::LoggedTo(log_, {bus.Env()}))
    {
        if (!testsupport::WaitUntil([&bus] { return bus.HasOwner("org.freedesktop.Notifications"); }))
            throw e2e::NotStarted("the stand-in notification server", log_);
    }
    // Ended, and its name gone from the bus, so that another server can take it.
    ~StandInServer()
    {
        server_.Stop();
        testsupport::WaitUntil([this] { return !bus_.HasOwner("org.freedesktop.Notifications"); });
    }
    StandInServer(const StandInServer &) = delete;
    StandInServer &operator=(const StandInServer &) = delete;
    // How often it was asked what it can show.
    long Questions() const
    {
        const auto lines = testsupport::SplitLines(testsupport::ReadFile(log_));
        return std::count(lines.begin(), lines.end(), "asked GetCapabilities");
    }

private:
    const e2e::SessionBus &bus_;
    fs::path log_;
    testsupport::Subprocess server_;
};

// Qt keeps one session bus connection per process: one test uses it.
TEST(NotificationStandIn, HangingServerNeverHoldsTheUiThreadAndPlainServerGetsTheTextAsIs)
{
    testsupport::TestUser user;
    const fs::path logs = user.root() / "logs";
    fs::create_directories(logs);
    e2e::SessionBus bus(user.root() / "bus");
    user.env().set("DBUS_SESSION_BUS_ADDRESS", bus.Env().substr(bus.Env().find('=') + 1));
    e2e::NotificationMonitor monitor(logs, bus);

    {
        SCOPED_TRACE("a server that never answers what it can show");
        StandInServer server("hang", logs, bus);
        platform::NotificationClient client;
        // Asked once, as the client is made, and never answered.
        ASSERT_TRUE(WaitHandlingEvents([&] { return server.Questions() == 1; }));

        // Showing sends and returns: had it waited for the question on the UI
        // thread, the question would be over (answered or timed out) by now.
        client.Show(ErrorNotice(kMarkupText));
        EXPECT_TRUE(client.CapabilitiesAsked()) << "the UI thread waited for the server";
        ASSERT_TRUE(WaitHandlingEvents([&] { return client.ShownId() != 0 && monitor.Notifies().size() == 1; }));
        EXPECT_EQ(monitor.Notifies()[0].Body, kEscapedText) << "unknown, the server is taken to read markup";

        client.Show(ErrorNotice(QStringLiteral("a < b")));
        EXPECT_TRUE(client.CapabilitiesAsked()) << "the UI thread waited for the server";
        ASSERT_TRUE(WaitHandlingEvents([&] { return monitor.Notifies().size() == 2 && monitor.Notifies()[1].Id; }));
        EXPECT_EQ(monitor.Notifies()[1].ReplacesId, client.ShownId());
        EXPECT_EQ(monitor.Notifies()[1].Body, "a &lt; b");
        EXPECT_TRUE(client.ServerReadsMarkup());
        EXPECT_EQ(server.Questions(), 1) << "a question unanswered is not asked again";
        client.Close();
        EXPECT_TRUE(WaitHandlingEvents([&] { return monitor.Closes().size() == 1; }));
    }
    {
        SCOPED_TRACE("a server that shows bodies as plain text");
        StandInServer server("plain", logs, bus);
        const size_t sent = monitor.Notifies().size();
        platform::NotificationClient client;
        ASSERT_TRUE(WaitHandlingEvents([&] { return !client.ServerReadsMarkup(); }));
        client.Show(ErrorNotice(kMarkupText));
        ASSERT_TRUE(WaitHandlingEvents([&] { return monitor.Notifies().size() == sent + 1; }));
        EXPECT_EQ(monitor.Notifies().back().Body, kMarkupText.toStdString());
        EXPECT_EQ(server.Questions(), 1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
