#pragma once
// The parts of a real Linux desktop that the end-to-end tests run the client
// among, each started by the test on a display and a session bus of its own
// and ended by its id: the session bus (dbus-daemon), xfce4-panel as the
// StatusNotifierItem host, dunst as the notification server with a
// dbus-monitor of what it is asked, and openbox as the window manager.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SessionBus.h"
#include "Subprocess.h"

namespace e2e {

// A settings file of the desktop parts in tests/e2e/desktop (shared with
// scripts/screenshots-desktop).
std::filesystem::path DesktopFile(const char *name);
// Why a part did not come up: its log, kept in the exception (the test's
// folder goes away with the test).
std::runtime_error NotStarted(const std::string &what, const std::filesystem::path &log);

// A private session bus. The only service it can start is xfconfd (the
// panel's settings store); a notification server runs only when a test starts
// one.
class SessionBus : public testsupport::SessionBus {
public:
    explicit SessionBus(const std::filesystem::path &dir);
};

// xfce4-panel with one panel at the bottom that holds the notification area
// (StatusNotifierItem and XEmbed); constructed once its host has registered.
class XfcePanel {
public:
    XfcePanel(const std::filesystem::path &logDir, const std::string &display, const SessionBus &bus);
    static bool HostRegistered(const SessionBus &bus);
    // The StatusNotifierItems registered with the panel's watcher, as
    // "service/object" (or "service" alone, or "service@/object").
    static std::vector<std::string> RegisteredItems(const SessionBus &bus);
    // Ends it and its plugins as a crash would: nothing is unregistered.
    void Crash();

private:
    testsupport::Subprocess panel_;
};

// A program's StatusNotifierItem: bus name and object.
struct SniItem {
    std::string service;
    std::string object = "/StatusNotifierItem";
};

// The item of the process pid among those registered with the watcher.
std::optional<SniItem> ItemOf(const SessionBus &bus, pid_t pid);
// The object path of the item's com.canonical.dbusmenu menu; empty when none.
std::string MenuPath(const SessionBus &bus, const SniItem &item);
// The entries of that menu: label -> id.
std::map<std::string, std::string> MenuItems(const SessionBus &bus, const SniItem &item, const std::string &menu);
// Clicks the menu entry with this label as a host does; false when there is
// no such entry or the call failed.
bool ClickMenuItem(const SessionBus &bus, const SniItem &item, const std::string &label);

// dunst as the notification server; constructed once it owns its name.
class Dunst {
public:
    Dunst(const std::filesystem::path &logDir, const std::string &display, const SessionBus &bus);
    // Notifications on the screen now (dunstctl count displayed); -1 when
    // dunstctl failed.
    int Displayed() const;

private:
    const SessionBus &bus_;
    testsupport::Subprocess dunst_;
};

// One Notify call seen on the bus, with the number the server answered.
struct NotifyCall {
    std::string AppName;
    uint32_t ReplacesId = 0;
    std::string AppIcon;
    std::string Summary;
    std::string Body;
    int Urgency = -1;
    std::string DesktopEntry;
    int32_t Timeout = 0;
    std::optional<uint32_t> Id;
    // The error the server answered with instead (its name); empty when none.
    std::string Error;
};

// dbus-monitor of org.freedesktop.Notifications, logged to
// notifications-monitor.log (so a failed test's logs show it); constructed
// once it watches.
class NotificationMonitor {
public:
    NotificationMonitor(const std::filesystem::path &logDir, const SessionBus &bus);
    std::vector<NotifyCall> Notifies() const;
    // The ids of CloseNotification calls, in order.
    std::vector<uint32_t> Closes() const;

private:
    std::filesystem::path log_;
    testsupport::Subprocess monitor_;
};

// openbox as the window manager; constructed once it manages the screen.
class Openbox {
public:
    Openbox(const std::filesystem::path &logDir, const std::string &display, const SessionBus &bus);

private:
    static testsupport::Subprocess Start(const std::filesystem::path &logDir, const std::string &display,
                                         const SessionBus &bus);
    testsupport::Subprocess openbox_;
};

// The desktop's accessibility bus (at-spi-bus-launcher and the bus it starts,
// whose registry is started on demand), reached through the session bus;
// constructed once it is offered there. Qt programs reach it when
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is in their environment.
class AccessibilityBus {
public:
    AccessibilityBus(const std::filesystem::path &logDir, const std::string &display, const SessionBus &bus);

private:
    testsupport::Subprocess launcher_;
};

} // namespace e2e
