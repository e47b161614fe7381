#pragma once
// KDE Plasma 5.27 on Wayland for the end-to-end tests: kwin_wayland on its
// virtual backend, plasmashell (its panel's system tray is the
// StatusNotifierItem host, and it is the notification server), kded5 with
// its StatusNotifierWatcher module and the activity manager plasmashell needs,
// on the client session's bus and a system bus of its own, as the session's
// plain user.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BusDaemon.h"
#include "ClientSession.h"
#include "DesktopWindows.h"
#include "Subprocess.h"

namespace e2e {

// A window as KWin knows it.
using KWinWindow = DesktopWindow;

class Plasma {
public:
    // Constructed once the tray's host is registered with the watcher and
    // plasmashell serves notifications.
    explicit Plasma(const ClientSession &session);

    std::vector<std::string> Env() const;
    testsupport::Subprocess Start(const std::vector<std::string> &command, const std::filesystem::path &log,
                                  const std::vector<std::string> &env = {}) const;

    // The normal windows KWin manages.
    std::vector<KWinWindow> Windows() const;
    // The windows with exactly this title that are shown.
    std::vector<KWinWindow> Shown(const std::string &title) const;
    // Asks the window with this title to close, as its close button does.
    bool Close(const std::string &title) const;
    // The screen as a PNG.
    bool Screenshot(const std::filesystem::path &png) const;

private:
    // Runs a KWin script; what it printed, line by line.
    std::vector<std::string> Script(const std::string &body) const;
    void StartKded();

    const ClientSession &session_;
    testsupport::BusDaemon systemBus_;
    std::optional<testsupport::Subprocess> kwin_;
    std::optional<testsupport::Subprocess> activities_;
    std::optional<testsupport::Subprocess> kded_;
    std::optional<testsupport::Subprocess> shell_;
    mutable int scripts_ = 0;
};

} // namespace e2e
