// The real Balvix on a Wayland desktop with no X server at all: sway on its
// headless backend, waybar's tray as the StatusNotifierItem host, mako as the
// notification server, all on a session bus of the test's own, and the client
// on Qt's Wayland platform plugin. BVX_SCREENSHOT_DIR, when set, receives a
// picture of the desktop (grim).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ClientInstall.h"
#include "Desktop.h"
#include "DesktopUser.h"
#include "FakeProviderProgram.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "WaylandDesktop.h"

namespace fs = std::filesystem;

namespace {

const std::string kMainWindow = "Balvix - информация о балансе";
const std::string kNewsWindow = "Balvix - новости провайдера";
const std::string kRefresh = "Обновить данные об аккуанте";
const std::string kQuit = "Выйти из программы";

// A stored user of a fake provider started with providerOptions, the client
// installed with its news program, and the Wayland session they run in.
class WaylandSession {
public:
    explicit WaylandSession(const std::vector<std::string> &providerOptions)
        : logs_(user_.root() / "logs"), provider_(user_.root(), providerOptions)
    {
        fs::create_directories(logs_);
        testsupport::ClientInstall what;
        what.library = testsupport::BinDir() / "libpondial-sim.so";
        what.unchangedIni = "[servers]\n";
        for (int n = 1; n <= 3; ++n)
            what.unchangedIni += "server" + std::to_string(n) + "=" + provider_.Server(n) + "\n";
        what.unchangedIni += "[ras]\nentryname=Demo Inet\n";
        what.newsProgram = true;
        balvix_ = testsupport::InstallClient(user_.root() / "install", what);
        e2e::StoreDesktopUser();
        sessionUser_.Own(user_.root());
        sway_.emplace(logs_, sessionUser_, bus_);
    }

    const fs::path &Logs() const { return logs_; }
    const e2e::SessionBus &Bus() const { return bus_; }
    const e2e::Sway &Sway() const { return *sway_; }
    const testsupport::FakeProvider &Provider() const { return provider_; }
    std::string AllLogs() const { return e2e::Logs(logs_); }

    testsupport::Subprocess StartClient() const
    {
        return sway_->Start({balvix_.string()}, logs_ / "balvix.log",
                            {"QT_QPA_PLATFORM=wayland", "PONDIAL_SIM_DIR=" + (user_.root() / "pondial").string()});
    }

    // The client's item, once registered with the watcher of the host there is now.
    std::optional<e2e::SniItem> WaitForItem(testsupport::Subprocess &client) const
    {
        std::optional<e2e::SniItem> item;
        testsupport::WaitUntil(
            [&] { return (item = e2e::ItemOf(bus_, client.Pid())).has_value() || !client.Running(); });
        return item;
    }

    // With BVX_SCREENSHOT_DIR set, the desktop as a picture there, once
    // drawn (a window is mapped before it shows its first frame).
    void Screenshot(
        const std::string &name, const std::function<bool()> &drawn = [] { return true; }) const
    {
        if (const char *dir = std::getenv("BVX_SCREENSHOT_DIR"); dir && *dir) {
            EXPECT_TRUE(testsupport::WaitUntil(drawn)) << name;
            EXPECT_TRUE(sway_->Screenshot(fs::path(dir) / name)) << name;
        }
    }

private:
    testsupport::TestUser user_;
    fs::path logs_;
    testsupport::FakeProvider provider_;
    fs::path balvix_;
    e2e::SessionUser sessionUser_;
    e2e::SessionBus bus_{user_.root() / "bus"};
    std::optional<e2e::Sway> sway_;
};

bool NewsPageFetched(const testsupport::FakeProvider &provider)
{
    for (const auto &request : fs::directory_iterator(provider.RecordDir()))
        if (testsupport::ReadFile(request.path()).rfind("GET /news.html ", 0) == 0)
            return true;
    return false;
}

bool Activate(const e2e::SessionBus &bus, const e2e::SniItem &item)
{
    return bus.Call(item.service, item.object, "org.kde.StatusNotifierItem.Activate", {"0", "0"}).has_value();
}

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
    EXPECT_EQ(first.Summary, "Balvix - Ошибка");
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
    ASSERT_TRUE(Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kMainWindow) == 1; })) << session.AllLogs();
    session.Screenshot("wayland-sway-waybar-mako.png");
    ASSERT_TRUE(Activate(bus, *item));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kMainWindow) == 0; })) << session.AllLogs();

    // The panel crashes and comes back: the icon is registered with the new host.
    waybar->Crash();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !bus.HasOwner("org.kde.StatusNotifierWatcher"); }));
    waybar.reset();
    waybar.emplace(session.Logs(), sway, bus);
    item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.AllLogs();
    // The new host's click reaches the client: the window comes back.
    ASSERT_TRUE(Activate(bus, *item));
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
        return NewsPageFetched(session.Provider()) && sway.Run({"grim", "-"}).value_or("").size() > 4 * bare;
    });
    ASSERT_TRUE(sway.Close(kNewsWindow));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sway.Windows(kNewsWindow) == 0; })) << session.AllLogs();
    EXPECT_TRUE(client.Running());
    const std::optional<e2e::SniItem> item = session.WaitForItem(client);
    ASSERT_TRUE(item) << session.AllLogs();
    ASSERT_TRUE(e2e::ClickMenuItem(session.Bus(), *item, kQuit));
    EXPECT_EQ(client.WaitExit(testsupport::kPatience), std::optional<int>(0)) << session.AllLogs();
}
