// The real Balvix on GNOME Shell 43 (Wayland, headless, no X server): with the
// AppIndicator extension as its tray (Ubuntu's default desktop) and without it
// (Fedora's), the Shell's own notifications, and the windows tied to the
// installed menu entry. BVX_SCREENSHOT_DIR, when set, receives a picture of
// the desktop (org.gnome.Shell.Screenshot).
#include <gtest/gtest.h>

#include "CompositorSession.h"
#include "GnomeDesktop.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "WaitUntil.h"
#include "bvx/Version.h"

namespace {

using e2e::kMainWindow;
using e2e::kNewsWindow;

// The menu entry the windows are to be tied to.
const std::string kEntry = std::string(bvx::kAppId) + ".desktop";

class GnomeSession : public e2e::CompositorSession<e2e::GnomeShell> {
public:
    GnomeSession(const std::vector<std::string> &providerOptions, bool appIndicator)
        : CompositorSession(providerOptions, kEntry, appIndicator)
    {
        Shell().StartNotifications();
    }

    const e2e::GnomeShell &Shell() const { return Compositor(); }

    testsupport::Subprocess StartClient() const
    {
        return Shell().Start({Client().string()}, Logs() / "balvix.log", {"QT_QPA_PLATFORM=wayland", DialUpEnv()});
    }
};

} // namespace

TEST(GnomeEndToEnd, AppIndicatorTrayBalloonsWindowOfTheEntryAndExtensionCycle)
{
    GnomeSession session({"--server", "1=refusal", "--server", "2=refusal", "--server", "3=refusal"}, true);
    const e2e::SessionBus &bus = session.Bus();
    const e2e::GnomeShell &shell = session.Shell();
    e2e::NotificationMonitor monitor(session.Logs(), bus);

    testsupport::Subprocess client = session.StartClient();
    std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.Describe();
    // With a tray, the window waits for the icon.
    EXPECT_TRUE(shell.Shown(kMainWindow).empty()) << session.Describe();

    // The start-up refresh is refused: one balloon, which the Shell shows.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return !calls.empty() && calls[0].Id.has_value();
    })) << session.Describe();
    const e2e::NotifyCall first = monitor.Notifies().at(0);
    EXPECT_EQ(first.Summary, e2e::kErrorBalloon);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shell.Notifications("Balvix") == 1; }))
        << shell.Notifications("Balvix");

    // The tray menu, read over dbusmenu as the extension reads it: its
    // refresh asks again, and the new balloon takes the first one's place.
    const size_t asked = session.Provider().Requests();
    ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, e2e::kRefresh)) << session.Describe();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.Provider().Requests() > asked; }));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return calls.size() >= 2 && calls[1].Id.has_value();
    })) << session.Describe();
    EXPECT_EQ(monitor.Notifies().at(1).ReplacesId, *first.Id);
    EXPECT_EQ(monitor.Notifies().at(1).Id, first.Id);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shell.Notifications("Balvix") == 1; }))
        << shell.Notifications("Balvix");

    // Activate shows the window, tied to the menu entry (its icon and name in
    // the dash and Alt+Tab); a second one hides it.
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kMainWindow); })) << session.Describe();
    session.Screenshot("gnome-appindicator.png");
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shell.Shown(kMainWindow).empty(); })) << session.Describe();

    // The extension is switched off and on again: the icon comes back.
    shell.SetAppIndicator(false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !bus.HasOwner("org.kde.StatusNotifierWatcher"); }));
    shell.SetAppIndicator(true);
    item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.Describe();
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kMainWindow); })) << session.Describe();

    ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, e2e::kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.Describe();
}

// Fedora's GNOME has no tray at all: the window is the program's face.
TEST(GnomeEndToEnd, WithoutTheExtensionTheWindowComesUpAndTheNewsWindowOpensAndCloses)
{
    GnomeSession session({"--demo-news"}, false);
    const e2e::GnomeShell &shell = session.Shell();

    testsupport::Subprocess client = session.StartClient();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kMainWindow); })) << session.Describe();
    // The card names a news page: the news window comes up with it, tied to
    // the same entry.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.ShownOnce(kNewsWindow); })) << session.Describe();
    if (e2e::ScreenshotDir()) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return session.NewsPageFetched(); }));
    }
    session.Screenshot("gnome-news-window.png");
    ASSERT_TRUE(shell.Close(kNewsWindow));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shell.Shown(kNewsWindow).empty(); })) << session.Describe();
    EXPECT_TRUE(client.Running());
    EXPECT_TRUE(session.ShownOnce(kMainWindow)) << session.Describe();
}
