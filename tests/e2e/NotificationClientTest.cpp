// The program's notification transport against the real dunst on a session
// bus of the test's own: requests made before the server has answered the
// last one, markup characters and controls in a body, and the StatusNotifierItem host
// check against xfce4-panel.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "HostileValues.h"
#include "NotificationKit.h"
#include "RealDesktop.h"
#include "TestEnv.h"
#include "XServer.h"
#include "client/presentation/BalloonNotice.h"
#include "platform/DesktopBus.h"

namespace fs = std::filesystem;

namespace {

using e2e::ErrorNotice;
using e2e::WaitHandlingEvents;

// A test user, an X server and a session bus, the bus made the process's own
// before Qt first connects to it.
class Desktop : public testing::Test {
protected:
    Desktop()
        : logs_(user_.root() / "logs"), x_((fs::create_directories(logs_), logs_ / "xvfb.log")),
          bus_(user_.root() / "bus")
    {
        const std::string address = bus_.Env().substr(bus_.Env().find('=') + 1);
        user_.env().set("DBUS_SESSION_BUS_ADDRESS", address);
    }
    testsupport::TestUser user_;
    fs::path logs_;
    testsupport::XServer x_;
    e2e::SessionBus bus_;
};

// Qt keeps one session bus connection per process: one test uses it.
TEST_F(Desktop, NotificationsReplaceEachOtherAndCarryTheirBodyAsText)
{
    platform::NotificationClient client;
    int answers = 0; // a replaced notification keeps its number: count the answers
    QObject::connect(&client, &platform::NotificationClient::Shown, [&answers] { ++answers; });
    EXPECT_FALSE(client.ServerAvailable());
    EXPECT_FALSE(platform::StatusNotifierHostRegistered());

    e2e::Dunst dunst(logs_, x_.Display(), bus_);
    e2e::NotificationMonitor monitor(logs_, bus_);
    EXPECT_TRUE(client.ServerAvailable());

    // The second request comes before the server has answered the first: it
    // waits for the answer and replaces that notification.
    client.Show(ErrorNotice(QStringLiteral("один")));
    client.Show(ErrorNotice(QStringLiteral("<b>два</b> & \"три\"")));
    ASSERT_TRUE(WaitHandlingEvents([&] {
        const auto calls = monitor.Notifies();
        return calls.size() == 2 && calls[1].Id.has_value() && answers == 2;
    }));
    const auto calls = monitor.Notifies();
    ASSERT_TRUE(calls[0].Id.has_value());
    EXPECT_EQ(calls[0].ReplacesId, 0u);
    EXPECT_EQ(calls[1].ReplacesId, *calls[0].Id);
    EXPECT_EQ(client.ShownId(), *calls[1].Id);
    // dunst reads markup: the text goes escaped and is shown as typed.
    EXPECT_EQ(calls[1].Body, "&lt;b&gt;два&lt;/b&gt; &amp; &quot;три&quot;");
    EXPECT_EQ(calls[1].Summary, "Balvix - Ошибка");
    EXPECT_TRUE(WaitHandlingEvents([&] { return dunst.Displayed() == 1; }));

    client.Close();
    EXPECT_EQ(client.ShownId(), 0u);
    EXPECT_TRUE(WaitHandlingEvents([&] { return monitor.Closes() == std::vector<uint32_t>{*calls[1].Id}; }));
    EXPECT_TRUE(WaitHandlingEvents([&] { return dunst.Displayed() == 0; }));

    // Taken down before the server has answered: closed once the number is known.
    client.Show(ErrorNotice(QStringLiteral("четыре")));
    client.Close();
    ASSERT_TRUE(WaitHandlingEvents([&] {
        const auto notifies = monitor.Notifies();
        return notifies.size() == 3 && notifies[2].Id && monitor.Closes().size() == 2 &&
               monitor.Closes()[1] == *notifies[2].Id;
    }));
    EXPECT_TRUE(WaitHandlingEvents([&] { return dunst.Displayed() == 0; }));
    EXPECT_EQ(client.ShownId(), 0u);

    // A notification the user dismisses is forgotten: the next one is new.
    client.Show(ErrorNotice(QStringLiteral("пять")));
    ASSERT_TRUE(WaitHandlingEvents([&] { return client.ShownId() != 0 && dunst.Displayed() == 1; }));
    ASSERT_TRUE(bus_.Run({"dunstctl", "close"}));
    EXPECT_TRUE(WaitHandlingEvents([&] { return client.ShownId() == 0; }));
    client.Show(ErrorNotice(QStringLiteral("шесть")));
    ASSERT_TRUE(WaitHandlingEvents([&] { return monitor.Notifies().size() == 5 && monitor.Notifies()[4].Id; }));
    EXPECT_EQ(monitor.Notifies()[4].ReplacesId, 0u);

    // Texts that would be markup or controls arrive as text: escaped for
    // dunst, which reads markup; a line feed stays the body's line break.
    for (const hostile::Value &v : hostile::Values()) {
        SCOPED_TRACE(v.what);
        const size_t sent = monitor.Notifies().size();
        const TBalloonNotice notice = BalloonNotice(QStringLiteral("Balvix - Ошибка"), QString::fromStdString(v.value),
                                                    TBalloonKind::Error, std::chrono::milliseconds(10000));
        client.Show({notice.AppName, notice.IconName, notice.Summary, notice.Body, notice.DesktopEntry, notice.Urgency,
                     notice.TimeoutMs});
        ASSERT_TRUE(
            WaitHandlingEvents([&] { return monitor.Notifies().size() == sent + 1 && monitor.Notifies().back().Id; }));
        EXPECT_EQ(monitor.Notifies().back().Body, v.body);
    }

    // The StatusNotifierItem host, once xfce4-panel is there.
    e2e::XfcePanel panel(logs_, x_.Display(), bus_);
    EXPECT_TRUE(platform::StatusNotifierHostRegistered());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
