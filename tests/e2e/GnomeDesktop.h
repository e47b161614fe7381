#pragma once
// GNOME Shell 43 on Wayland for the end-to-end tests, as Ubuntu and Fedora
// ship it: headless with one virtual monitor, on the client session's bus and
// a system bus of its own, as the session's plain user. The AppIndicator
// extension (Ubuntu's default) is the StatusNotifierItem host when enabled;
// the Shell's own notification service is started by name. A small probe
// extension (tests/e2e/desktop/gnome-shell-probe) lends the tests the hands
// the Shell offers no other way.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BusDaemon.h"
#include "ClientSession.h"
#include "DesktopWindows.h"
#include "Subprocess.h"

namespace e2e {

// A window as the Shell knows it.
using ShellWindow = DesktopWindow;

class GnomeShell {
public:
    // Constructed once the Shell answers and has left the overview it starts
    // in (and, with appIndicator, once the extension's watcher is up).
    GnomeShell(const ClientSession &session, bool appIndicator);

    // The environment of the session's programs.
    std::vector<std::string> Env() const;
    testsupport::Subprocess Start(const std::vector<std::string> &command, const std::filesystem::path &log,
                                  const std::vector<std::string> &env = {}) const;

    // Enables or disables the AppIndicator extension, as the Extensions app does.
    void SetAppIndicator(bool enabled) const;
    // Starts org.gnome.Shell.Notifications by name; returns once it serves
    // org.freedesktop.Notifications.
    void StartNotifications() const;

    std::vector<ShellWindow> Windows() const;
    // The windows with exactly this title that are shown.
    std::vector<ShellWindow> Shown(const std::string &title) const;
    // Asks the window with this title to close, as its close button does.
    bool Close(const std::string &title) const;
    // The notifications the Shell holds from this source (the application's name).
    int Notifications(const std::string &source) const;
    // The screen as a PNG.
    bool Screenshot(const std::filesystem::path &png) const;

private:
    std::optional<std::string> Probe(const std::string &method, const std::vector<std::string> &args = {}) const;
    std::optional<std::string> Ask(const std::vector<std::string> &args) const;
    void Enable(const std::vector<std::string> &extensions) const;

    const ClientSession &session_;
    testsupport::BusDaemon systemBus_;
    std::optional<testsupport::Subprocess> dconf_;
    std::optional<testsupport::Subprocess> shell_;
};

} // namespace e2e
