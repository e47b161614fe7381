// The real Balvix on a Wayland desktop with no X server at all: sway on its
// headless backend, waybar's tray as the StatusNotifierItem host, mako as the
// notification server, all on a session bus of the test's own, and the client
// on Qt's Wayland platform plugin. BVX_SCREENSHOT_DIR, when set, receives a
// picture of the desktop (grim).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ClientSession.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "WaylandDesktop.h"

namespace fs = std::filesystem;

namespace {

using e2e::kMainWindow;
using e2e::kNewsWindow;
using e2e::kQuit;
using e2e::kRefresh;

// The client's session (see ClientSession.h) on sway.
class WaylandSession : public e2e::ClientSession {
public:
    explicit WaylandSession(const std::vector<std::string> &providerOptions) : e2e::ClientSession(providerOptions)
    {
        sway_.emplace(Logs(), User(), Bus());
    }

    const e2e::Sway &Sway() const { return *sway_; }

    testsupport::Subprocess StartClient() const
    {
        return sway_->Start({Client().string()}, Logs() / "balvix.log", {"QT_QPA_PLATFORM=wayland", DialUpEnv()});
    }

    // With BVX_SCREENSHOT_DIR set, the desktop as a picture there, once
    // drawn (a window is mapped before it shows its first frame).
    void Screenshot(
        const std::string &name, const std::function<bool()> &drawn = [] { return true; }) const
    {
        if (const auto dir = e2e::ScreenshotDir()) {
            EXPECT_TRUE(testsupport::WaitUntil(drawn)) << name;
            EXPECT_TRUE(sway_->Screenshot(*dir / name)) << name;
        }
    }

private:
    std::optional<e2e::Sway> sway_;
};

} // namespace

TEST(WaylandEndToEnd, TrayBalloonsRefreshActivateRestartedHostAndQuit)
{
    WaylandSession session({"--server", "1=refusal", "--server", "2=refusal", "--server", "3=refusal"});
    const e2e::SessionBus &bus = session.Bus();
    const e2e::Sway &sway = session.Sway();
    std::optional<e2e::Waybar> waybar(std::in_place, session.Logs(), sway, bus);
    e2e::Mako mako(session.Logs(), sway, bus);
    e2e::NotificationMonitor monitor(session.Logs(), bus);

    testsupport::Subprocess client = session.StartClient();
    std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.AllLogs();
    EXPECT_EQ(sway.Windows(kMainWindow), 0);

    // The start-up refresh is refused: one balloon, drawn by mako.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return !calls.empty() && calls[0].Id.has_value();
    })) << session.AllLogs();
    const e2e::NotifyCall first = monitor.Notifies().at(0);
    EXPECT_EQ(first.Summary, e2e::kErrorBalloon);
    EXPECT_EQ(first.ReplacesId, 0u);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return mako.Displayed() == 1; })) << mako.Displayed();

    // The tray menu's refresh asks the provider again; its balloon replaces the first.
    const size_t asked = session.Provider().Requests();
    ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, kRefresh)) << session.AllLogs();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return session.Provider().Requests() > asked; }));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return calls.size() >= 2 && calls[1].Id.has_value();
    })) << session.AllLogs();
    EXPECT_EQ(monitor.Notifies().at(1).ReplacesId, *first.Id);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return mako.Displayed() == 1; })) << mako.Displayed();

    // Activate (a click on the icon in waybar) shows the window; a second one
    // hides it again.
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kMainWindow) == 1; })) << session.AllLogs();
    session.Screenshot("wayland-sway-waybar-mako.png");
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kMainWindow) == 0; })) << session.AllLogs();

    // The panel crashes and comes back: the icon is registered with the new host.
    waybar->Crash();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !bus.HasOwner("org.kde.StatusNotifierWatcher"); }));
    waybar.reset();
    waybar.emplace(session.Logs(), sway, bus);
    item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.AllLogs();
    // The new host's click reaches the client: the window comes back.
    ASSERT_TRUE(e2e::Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kMainWindow) == 1; })) << session.AllLogs();

    // "Выйти из программы" ends the client cleanly.
    ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.AllLogs();
}

TEST(WaylandEndToEnd, NewsWindowOpensAndCloses)
{
    WaylandSession session({"--demo-news"});
    const e2e::Sway &sway = session.Sway();
    e2e::Waybar waybar(session.Logs(), sway, session.Bus());
    e2e::Mako mako(session.Logs(), sway, session.Bus());

    testsupport::Subprocess client = session.StartClient();
    // The card names a news page: the news window comes up with it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kNewsWindow) == 1; })) << session.AllLogs();
    // The page is drawn once it has been fetched and the picture holds more
    // than the bare desktop of its first moment.
    const size_t bare = sway.Run({"grim", "-"}).value_or("").size();
    session.Screenshot("wayland-news-window.png", [&] {
        return session.NewsPageFetched() && sway.Run({"grim", "-"}).value_or("").size() > 4 * bare;
    });
    ASSERT_TRUE(sway.Close(kNewsWindow));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kNewsWindow) == 0; })) << session.AllLogs();
    EXPECT_TRUE(client.Running());
    const std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.AllLogs();
    ASSERT_TRUE(e2e::ClickMenuItem(session.Bus(), *item, kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.AllLogs();
}
