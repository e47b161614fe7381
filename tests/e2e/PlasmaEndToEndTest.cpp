// The real Balvix on KDE Plasma 5.27 (Wayland, kwin_wayland's virtual
// backend, no X server): plasmashell's system tray as the StatusNotifierItem
// host, Plasma's own notification server, and the windows tied to the
// installed menu entry. BVX_SCREENSHOT_DIR, when set, receives a picture of
// the desktop (KWin's ScreenShot2).
#include <gtest/gtest.h>

#include <cstdio>

#include "CompositorSession.h"
#include "PlasmaDesktop.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "WaitUntil.h"
#include "bvx/Version.h"

namespace {

using e2e::kMainWindow;
using e2e::kNewsWindow;

class PlasmaSession : public e2e::CompositorSession<e2e::Plasma> {
public:
    explicit PlasmaSession(const std::vector<std::string> &providerOptions)
        : CompositorSession(providerOptions, std::string(bvx::kAppId))
    {
    }

    const e2e::Plasma &Plasma() const { return Compositor(); }

    testsupport::Subprocess StartClient() const
    {
        return Compositor().Start({Client().string()}, Logs() / "balvix.log", {DialUpEnv()});
    }
};

// How Plasma answers a notification that repeats the one it has just shown.
const std::string kRepeatRefused = "org.freedesktop.Notifications.Error.ExcessNotificationGeneration";
// A bound on refused repeats in a row, far above the few refreshes that fit
// in the short time Plasma refuses a repeat for.
constexpr int kRefusedRepeats = 20;

// Refresh in the tray menu, as the tray sends it over dbusmenu: the
// provider is asked again; the Notify that follows, once answered.
std::optional<e2e::NotifyCall> RefreshFromTheMenu(const PlasmaSession &session, const e2e::NotificationMonitor &monitor,
                                                  const e2e::SniItem &item)
{
    const size_t asked = session.Provider().Requests();
    const size_t sent = monitor.Notifies().size();
    if (!e2e::ClickMenuItem(session.Bus(), item, e2e::kRefresh))
        return std::nullopt;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.Provider().Requests() > asked; }));
    std::optional<e2e::NotifyCall> answered;
    testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        if (calls.size() > sent && (calls[sent].Id || !calls[sent].Error.empty()))
            answered = calls[sent];
        return answered.has_value();
    });
    return answered;
}

} // namespace

TEST(PlasmaEndToEnd, TrayBalloonsWindowOfTheEntryAndQuit)
{
    PlasmaSession session({"--server", "1=refusal", "--server", "2=refusal", "--server", "3=refusal"});
    const e2e::SessionBus &bus = session.Bus();
    const e2e::Plasma &plasma = session.Plasma();
    e2e::NotificationMonitor monitor(session.Logs(), bus);

    testsupport::Subprocess client = session.StartClient();
    const std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.Describe();
    EXPECT_TRUE(plasma.Shown(kMainWindow).empty()) << session.Describe();

    // The start-up refresh is refused: one balloon, taken by Plasma.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return !calls.empty() && calls[0].Id.has_value();
    })) << session.Describe();
    const e2e::NotifyCall first = monitor.Notifies().at(0);
    EXPECT_EQ(first.Summary, e2e::kErrorBalloon);

    // The tray menu over dbusmenu: its refresh asks again, and Plasma puts
    // the new balloon in the first one's place. Plasma refuses a balloon that
    // repeats the one it has just shown: the first one stays, and the next
    // refresh's balloon still takes its place.
    std::optional<e2e::NotifyCall> second;
    for (int refused = 0; refused < kRefusedRepeats; ++refused) {
        second = RefreshFromTheMenu(session, monitor, *item);
        ASSERT_TRUE(second) << session.Describe();
        if (second->Error != kRepeatRefused)
            break;
        std::printf("Plasma refused refresh %d's balloon as a repeat\n", refused + 1);
    }
    EXPECT_EQ(second->Error, "") << session.Describe();
    EXPECT_EQ(second->ReplacesId, *first.Id);
    EXPECT_EQ(second->Id, first.Id);

    // Activate shows the window, tied to the menu entry (its icon and name in
    // the task manager and Alt+Tab); a second one hides it.
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kMainWindow); })) << session.Describe();
    session.Screenshot("plasma.png");
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return plasma.Shown(kMainWindow).empty(); })) << session.Describe();

    ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, e2e::kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.Describe();
}

TEST(PlasmaEndToEnd, NewsWindowOfTheEntryOpensAndCloses)
{
    PlasmaSession session({"--demo-news"});
    const e2e::Plasma &plasma = session.Plasma();

    testsupport::Subprocess client = session.StartClient();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kNewsWindow); })) << session.Describe();
    ASSERT_TRUE(plasma.Close(kNewsWindow));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return plasma.Shown(kNewsWindow).empty(); })) << session.Describe();
    EXPECT_TRUE(client.Running());
    const std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.Describe();
    ASSERT_TRUE(e2e::ClickMenuItem(session.Bus(), *item, e2e::kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.Describe();
}
