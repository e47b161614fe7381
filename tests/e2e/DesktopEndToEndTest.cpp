// The real Balvix among real desktop parts, on an X server and a session bus
// of the test's own: xfce4-panel as the StatusNotifierItem host, dunst as the
// notification server, openbox as the window manager, and trayer as an XEmbed
// tray. Every account server refuses the login, so each refresh ends in an
// error balloon.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "Desktop.h"
#include "DesktopUser.h"
#include "FakeProviderProgram.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kMainWindow = "Balvix - информация о балансе";
const std::string kBadLogin =
    "Неверные имя пользователя и пароль. Измените свои учетные данные в настройках программы и попытайтесь еще раз.";

// A stored user and the client installed beside the fake provider, whose
// account servers by default refuse the login.
class DesktopSubscriber {
public:
    explicit DesktopSubscriber(const std::vector<std::string> &providerOptions = {"--server", "1=refusal", "--server",
                                                                                  "2=refusal", "--server", "3=refusal"})
        : logs_(user_.root() / "logs"), provider_(user_.root(), providerOptions)
    {
        fs::create_directories(logs_);
        balvix_ = e2e::InstallClientFor(user_.root() / "install", [this](int n) { return provider_.Server(n); });
        e2e::StoreDesktopUser();
    }
    const fs::path &Logs() const { return logs_; }
    fs::path Root() const { return user_.root(); }
    fs::path InstallDir() const { return balvix_.parent_path(); }

    // Starts the client on this display and bus.
    testsupport::Subprocess Start(const std::string &display, const e2e::SessionBus &bus) const
    {
        return Start(display, bus.Env());
    }
    // busEnv: "DBUS_SESSION_BUS_ADDRESS=..."
    testsupport::Subprocess Start(const std::string &display, const std::string &busEnv) const
    {
        return testsupport::Subprocess(
            {balvix_.string()},
            e2e::LoggedTo(logs_ / "balvix.log", {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", busEnv, "NO_AT_BRIDGE=1",
                                                 "PONDIAL_SIM_DIR=" + (user_.root() / "pondial").string()}));
    }

private:
    testsupport::TestUser user_;
    fs::path logs_;
    testsupport::FakeProvider provider_;
    fs::path balvix_;
};

// X11 queries on one display.
class Screen {
public:
    Screen(const std::string &display, const e2e::SessionBus &bus) : display_(display), bus_(bus) {}
    std::string Run(const std::vector<std::string> &command) const { return bus_.Run(command, display_).value_or(""); }
    // Visible windows with this title.
    std::vector<std::string> Shown(const std::string &title) const
    {
        return testsupport::SplitLines(Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
    }
    // Width and height of a window; 0 when it is gone.
    std::pair<int, int> Size(const std::string &window) const
    {
        static const std::regex pattern("WIDTH=(\\d+)\\nHEIGHT=(\\d+)");
        const std::string geometry = Run({"xdotool", "getwindowgeometry", "--shell", window});
        std::smatch size;
        if (!std::regex_search(geometry, size, pattern))
            return {0, 0};
        return {std::stoi(size[1]), std::stoi(size[2])};
    }
    // The program's small visible windows: its tray icon.
    std::vector<std::string> TrayIcons() const
    {
        std::vector<std::string> icons;
        for (const std::string &id :
             testsupport::SplitLines(Run({"xdotool", "search", "--onlyvisible", "--class", "Balvix"}))) {
            const auto [width, height] = Size(id);
            if (width <= 64 && height <= 64)
                icons.push_back(id);
        }
        return icons;
    }
    // The program's visible window that is neither its tray icon nor the
    // main window: an open menu; empty when there is none.
    std::string OpenMenu() const
    {
        for (const std::string &id :
             testsupport::SplitLines(Run({"xdotool", "search", "--onlyvisible", "--class", "Balvix"}))) {
            const auto [width, height] = Size(id);
            if (width > 64 && height > 64 && Run({"xdotool", "getwindowname", id}) != kMainWindow + "\n")
                return id;
        }
        return {};
    }
    bool MenuOpen() const { return !OpenMenu().empty(); }
    // A single click on the icon, then the right button: once the menu is
    // open the click has been handled. Closes the menu again.
    bool SingleClickThenMenu(const std::string &icon) const
    {
        Run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        Run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"});
        const bool open = testsupport::WaitUntil([this] { return MenuOpen(); });
        Run({"xdotool", "key", "Escape"});
        testsupport::WaitUntil([this] { return !MenuOpen(); });
        return open;
    }
    void DoubleClick(const std::string &window) const
    {
        Run({"xdotool", "mousemove", "--window", window, "8", "8", "click", "--repeat", "2", "--delay", "100", "1"});
    }
    // Whether a window sits inside another (a tray) rather than on the root window.
    bool Docked(const std::string &window) const
    {
        static const std::regex ids("Root window id: (0x[0-9a-f]+)[\\s\\S]*Parent window id: (0x[0-9a-f]+)");
        const std::string tree = Run({"xwininfo", "-children", "-id", window});
        std::smatch found;
        return std::regex_search(tree, found, ids) && found[1] != found[2];
    }
    std::string Property(const std::string &window, const std::string &name) const
    {
        return Run({"xprop", "-id", window, name});
    }

private:
    std::string display_;
    const e2e::SessionBus &bus_;
};

} // namespace

TEST(DesktopEndToEnd, StatusNotifierIconMenuActivateAndOneNotificationAtATime)
{
    DesktopSubscriber user;
    testsupport::XServer x(user.Logs() / "xvfb.log");
    e2e::SessionBus bus(user.Root() / "bus");
    std::optional<e2e::XfcePanel> panel(std::in_place, user.Logs(), x.Display(), bus);
    e2e::Dunst dunst(user.Logs(), x.Display(), bus);
    e2e::NotificationMonitor monitor(user.Logs(), bus);
    Screen screen(x.Display(), bus);

    testsupport::Subprocess client = user.Start(x.Display(), bus);
    std::optional<e2e::SniItem> item;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (item = e2e::ItemOf(bus, client.Pid())).has_value(); }))
        << e2e::Logs(user.Logs());

    // The start-up refresh is refused: one error notification.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return !calls.empty() && calls[0].Id.has_value();
    })) << e2e::Logs(user.Logs());
    const e2e::NotifyCall first = monitor.Notifies().at(0);
    EXPECT_EQ(first.AppName, "Balvix");
    EXPECT_EQ(first.ReplacesId, 0u);
    EXPECT_EQ(first.AppIcon, "dialog-error");
    EXPECT_EQ(first.Summary, "Balvix - Ошибка");
    EXPECT_EQ(first.Body, kBadLogin);
    EXPECT_EQ(first.Urgency, 1);
    EXPECT_EQ(first.DesktopEntry, "net.example.balvix");
    EXPECT_EQ(first.Timeout, 10000);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dunst.Displayed() == 1; }));

    // The tray menu over com.canonical.dbusmenu, in order, and its refresh item used.
    const std::string menu = e2e::MenuPath(bus, *item);
    ASSERT_FALSE(menu.empty());
    const std::map<std::string, std::string> items = e2e::MenuItems(bus, *item, menu);
    for (const char *label : {"Перейти на сайт провайдера", "Перейти в личный кабинет", "Показать окно Balvix",
                              "Обновить данные об аккуанте", "История баланса", "Выйти из программы"})
        EXPECT_EQ(items.count(label), 1u)
            << label << "\n"
            << bus.Call(item->service, menu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "['label']"})
                   .value_or("(no layout)")
                   .substr(0, 3000);
    ASSERT_EQ(items.count("Обновить данные об аккуанте"), 1u);
    // A host asks before it shows the menu; by then the two web items have icons.
    ASSERT_TRUE(bus.Call(item->service, menu, "com.canonical.dbusmenu.AboutToShow", {"0"}));
    for (const char *label : {"Перейти на сайт провайдера", "Перейти в личный кабинет"}) {
        ASSERT_EQ(items.count(label), 1u);
        const auto properties = bus.Call(item->service, menu, "com.canonical.dbusmenu.GetGroupProperties",
                                         {"[" + items.at(label) + "]", "@as []"});
        ASSERT_TRUE(properties.has_value());
        EXPECT_NE(properties->find("'icon-"), std::string::npos) << label << "\n" << properties->substr(0, 300);
    }
    ASSERT_TRUE(bus.Call(item->service, menu, "com.canonical.dbusmenu.Event",
                         {items.at("Обновить данные об аккуанте"), "clicked", "<int32 0>", "0"}));

    // The second error balloon replaces the first: one notification on the screen.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return calls.size() >= 2 && calls[1].Id.has_value();
    })) << e2e::Logs(user.Logs());
    const e2e::NotifyCall second = monitor.Notifies().at(1);
    EXPECT_EQ(second.ReplacesId, *first.Id);
    EXPECT_EQ(second.Body, kBadLogin);
    // dunst keeps every Balvix notification until it is closed: two would stay two.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dunst.Displayed() == 1; }));

    // After its time the program takes it down itself; none is left.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const auto closes = monitor.Closes();
        return !closes.empty() && closes.back() == *second.Id;
    })) << e2e::Logs(user.Logs());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dunst.Displayed() == 0; }));
    EXPECT_EQ(monitor.Notifies().size(), 2u);

    // Activate (a primary click on the icon) shows the window.
    EXPECT_TRUE(screen.Shown(kMainWindow).empty());
    ASSERT_TRUE(bus.Call(item->service, item->object, "org.kde.StatusNotifierItem.Activate", {"0", "0"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !screen.Shown(kMainWindow).empty(); })) << e2e::Logs(user.Logs());

    // The panel crashes and is started again: the icon is registered with its
    // new host, and its Activate reaches the client.
    panel->Crash();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !bus.HasOwner("org.kde.StatusNotifierWatcher"); }));
    panel.reset();
    panel.emplace(user.Logs(), x.Display(), bus);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (item = e2e::ItemOf(bus, client.Pid())).has_value(); }))
        << e2e::Logs(user.Logs());
    EXPECT_TRUE(bus.Call(item->service, item->object, "org.kde.StatusNotifierItem.Activate", {"0", "0"}));
    EXPECT_TRUE(client.Running());
}

TEST(DesktopEndToEnd, WithoutATrayTheWindowIsShownAndTheIconDocksWhenATrayComes)
{
    DesktopSubscriber user;
    testsupport::XServer x(user.Logs() / "xvfb.log");
    e2e::SessionBus bus(user.Root() / "bus");
    e2e::Openbox openbox(user.Logs(), x.Display(), bus);
    e2e::Dunst dunst(user.Logs(), x.Display(), bus);
    e2e::NotificationMonitor monitor(user.Logs(), bus);
    Screen screen(x.Display(), bus);

    testsupport::Subprocess client = user.Start(x.Display(), bus);
    std::vector<std::string> shown;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(shown = screen.Shown(kMainWindow)).empty(); }))
        << e2e::Logs(user.Logs());
    const std::string window = shown.front();
    // The refusal is reported in an error box while the window is on the
    // screen; the balloon follows once it is closed.
    std::vector<std::string> boxes;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(boxes = screen.Shown("Balvix - просмотр баланса")).empty(); }))
        << e2e::Logs(user.Logs());
    screen.Run({"xdotool", "windowactivate", "--sync", boxes.front(), "key", "--clearmodifiers", "Return"});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return screen.Shown("Balvix - просмотр баланса").empty(); }));
    // A normal window with its taskbar entry, not a tool window.
    EXPECT_NE(screen.Property(window, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos)
        << screen.Property(window, "_NET_WM_WINDOW_TYPE");
    // Its balloons still reach the notification server.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const auto calls = monitor.Notifies();
        return !calls.empty() && calls[0].Summary == "Balvix - Ошибка";
    })) << e2e::Logs(user.Logs());

    // Minimised, it waits on the taskbar (iconic), not withdrawn.
    screen.Run({"xdotool", "windowminimize", window});
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return screen.Property(window, "WM_STATE").find("Iconic") != std::string::npos;
    })) << screen.Property(window, "WM_STATE");

    // A tray comes: the icon docks, the minimised window goes to the tray, and
    // the tray's double click brings it back as a window without a taskbar entry.
    e2e::XfcePanel panel(user.Logs(), x.Display(), bus);
    std::vector<std::string> icons;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(icons = screen.TrayIcons()).empty(); }))
        << e2e::Logs(user.Logs());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return screen.Shown(kMainWindow).empty(); }));
    // The icon came over XEmbed: a single click does not show the window.
    ASSERT_TRUE(screen.SingleClickThenMenu(icons.front())) << e2e::Logs(user.Logs());
    EXPECT_TRUE(screen.Shown(kMainWindow).empty());
    screen.DoubleClick(icons.front());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(shown = screen.Shown(kMainWindow)).empty(); }))
        << e2e::Logs(user.Logs());
    // A tool (utility) window, which taskbars leave out.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        return screen.Property(shown.front(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY") !=
               std::string::npos;
    })) << screen.Property(shown.front(), "_NET_WM_WINDOW_TYPE");
    EXPECT_TRUE(client.Running());
}

TEST(DesktopEndToEnd, XEmbedTrayKeepsTheDoubleClickAndARestartedTrayGetsTheIcon)
{
    DesktopSubscriber user;
    e2e::VirtualDesktop desktop(user.Logs());
    e2e::SessionBus bus(user.Root() / "bus");
    Screen screen(desktop.Display(), bus);

    testsupport::Subprocess client = user.Start(desktop.Display(), bus);
    std::vector<std::string> icons;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !(icons = screen.TrayIcons()).empty(); }))
        << e2e::Logs(user.Logs());
    EXPECT_TRUE(screen.Shown(kMainWindow).empty());
    ASSERT_TRUE(screen.SingleClickThenMenu(icons.front())) << e2e::Logs(user.Logs());
    EXPECT_TRUE(screen.Shown(kMainWindow).empty());
    screen.DoubleClick(icons.front());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !screen.Shown(kMainWindow).empty(); })) << e2e::Logs(user.Logs());

    // The tray crashes and a new one comes: the icon docks in it again.
    ASSERT_TRUE(screen.Docked(icons.front()));
    desktop.RestartTray();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        icons = screen.TrayIcons();
        return !icons.empty() && screen.Docked(icons.front());
    })) << screen.Run({"xwininfo", "-root", "-tree"})
        << e2e::Logs(user.Logs());
    EXPECT_TRUE(client.Running());
}

// The tray menu while the news window is open. The main window and the
// settings dialog take no input then; the tray menu does, whichever way the
// tray host shows it.
enum class TrayKind { XEmbedXfcePanel, XEmbedTrayer, StatusNotifierXfcePanel };

class TrayMenuWithNews : public testing::TestWithParam<TrayKind> {};

TEST_P(TrayMenuWithNews, ShowWindowItemWorks)
{
    // Every card names a news page.
    DesktopSubscriber user({"--demo-news"});
    // The news program: says its window is shown and stays until its input ends.
    const fs::path shown = user.Root() / "news-shown";
    const fs::path news = user.InstallDir() / "balvix-news";
    testsupport::WriteFile(news, "#!/bin/sh\nread -r first || exit 0\necho \"shown $first\"\ntouch '" + shown.string() +
                                     "'\nwhile read -r next; do :; done\n");
    fs::permissions(news, fs::perms::owner_all);

    const TrayKind kind = GetParam();
    e2e::SessionBus bus(user.Root() / "bus");
    std::optional<testsupport::XServer> x;
    std::optional<e2e::VirtualDesktop> trayer;
    std::optional<e2e::XfcePanel> panel;
    std::string display;
    if (kind == TrayKind::XEmbedTrayer) {
        trayer.emplace(user.Logs());
        display = trayer->Display();
    } else {
        x.emplace(user.Logs() / "xvfb.log");
        display = x->Display();
        panel.emplace(user.Logs(), display, bus);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return x->TraySelectionOwned(); }));
    }
    Screen screen(display, bus);
    // A client that finds no StatusNotifierItem host docks its icon over XEmbed.
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (user.Root() / "no-bus").string();
    const bool overSni = kind == TrayKind::StatusNotifierXfcePanel;
    testsupport::Subprocess client = user.Start(display, overSni ? bus.Env() : noBus);

    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(shown); })) << e2e::Logs(user.Logs());
    EXPECT_TRUE(screen.Shown(kMainWindow).empty());
    if (overSni) {
        std::optional<e2e::SniItem> item;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (item = e2e::ItemOf(bus, client.Pid())).has_value(); }))
            << e2e::Logs(user.Logs());
        ASSERT_TRUE(e2e::ClickMenuItem(bus, *item, "Показать окно Balvix")) << e2e::Logs(user.Logs());
    } else {
        std::vector<std::string> icons;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !(icons = screen.TrayIcons()).empty(); }))
            << e2e::Logs(user.Logs());
        ASSERT_TRUE(screen.Docked(icons.front()));
        screen.Run({"xdotool", "mousemove", "--window", icons.front(), "8", "8", "click", "3"});
        std::string menu;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !(menu = screen.OpenMenu()).empty(); }))
            << e2e::Logs(user.Logs());
        // "Показать окно Balvix" is the third item; the open menu has the keyboard.
        screen.Run({"xdotool", "key", "Down", "Down", "Down", "Return"});
    }
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !screen.Shown(kMainWindow).empty(); })) << e2e::Logs(user.Logs());
    EXPECT_TRUE(client.Running());
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayMenuWithNews,
                         testing::Values(TrayKind::XEmbedXfcePanel, TrayKind::XEmbedTrayer,
                                         TrayKind::StatusNotifierXfcePanel),
                         [](const testing::TestParamInfo<TrayKind> &info) {
                             switch (info.param) {
                             case TrayKind::XEmbedXfcePanel:
                                 return "XEmbedXfcePanel";
                             case TrayKind::XEmbedTrayer:
                                 return "XEmbedTrayer";
                             case TrayKind::StatusNotifierXfcePanel:
                                 break;
                             }
                             return "StatusNotifierXfcePanel";
                         });
