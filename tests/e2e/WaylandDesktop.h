#pragma once
// A Wayland desktop for the end-to-end tests, without an X server: sway on its
// headless backend as the compositor, waybar's tray as the StatusNotifierItem
// host and mako as the notification server, on a session bus of the test's
// own. sway refuses to run as root, so a test run as root runs the whole
// session (and the client in it) as a plain system user that it makes.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RealDesktop.h"
#include "Subprocess.h"

namespace e2e {

// Who the session runs as: the test's own user, or when that is root, the
// system user "bvx-wayland", made on first use.
class SessionUser {
public:
    SessionUser();
    // command (found on PATH) run as this user.
    std::vector<std::string> As(const std::vector<std::string> &command) const;
    // Hands dir, everything in it, and the way to it from its parent, to this user.
    void Own(const std::filesystem::path &dir) const;
    // Lets this user reach the bus's socket.
    void Reach(const SessionBus &bus) const { Reach(bus.Socket()); }
    void Reach(const std::filesystem::path &socket) const;

private:
    std::optional<std::pair<uid_t, gid_t>> ids_; // none: the test's own user
};

// command (found on PATH) run as user with env on top of the test's
// environment; its standard output, or nullopt when it failed.
std::optional<std::string> RunAs(const SessionUser &user, const std::vector<std::string> &env,
                                 const std::vector<std::string> &command);
// A program of a session, as its user, with env, logged to log.
testsupport::Subprocess StartAs(const SessionUser &user, const std::vector<std::string> &env,
                                const std::vector<std::string> &command, const std::filesystem::path &log);

// sway on the headless backend with one 1024x768 output; constructed once it
// answers on its IPC socket. Its runtime folder is XDG_RUNTIME_DIR.
class Sway {
public:
    Sway(const std::filesystem::path &logDir, const SessionUser &user, const SessionBus &bus);
    // "WAYLAND_DISPLAY=...", "SWAYSOCK=...", and the bus, for the programs of the session.
    std::vector<std::string> Env() const;
    const SessionUser &User() const { return user_; }
    // Runs command as the session's user in the session; its standard
    // output, or nullopt when it failed.
    std::optional<std::string> Run(const std::vector<std::string> &command) const;
    // A program of the session, as the session's user, logged to log.
    testsupport::Subprocess Start(const std::vector<std::string> &command, const std::filesystem::path &log,
                                  const std::vector<std::string> &env = {}) const;
    // How many windows with exactly this title are mapped.
    int Windows(const std::string &title) const;
    // Asks the window with this title to close, as its close button does.
    bool Close(const std::string &title) const;
    // The output as a PNG (grim).
    bool Screenshot(const std::filesystem::path &png) const;

private:
    const SessionUser &user_;
    const SessionBus &bus_;
    std::filesystem::path runtime_;
    std::optional<testsupport::Subprocess> sway_;
    std::string display_;
    std::string ipc_;
};

// waybar with a tray at the bottom; constructed once its host has registered.
class Waybar {
public:
    Waybar(const std::filesystem::path &logDir, const Sway &sway, const SessionBus &bus);
    // Ends it as a crash would: no chance to unregister anything.
    void Crash();

private:
    testsupport::Subprocess waybar_;
};

// mako as the notification server; constructed once it owns its name.
class Mako {
public:
    Mako(const std::filesystem::path &logDir, const Sway &sway, const SessionBus &bus);
    // Notifications on the screen now (makoctl list); -1 when makoctl failed.
    int Displayed() const;

private:
    const Sway &sway_;
    testsupport::Subprocess mako_;
};

} // namespace e2e
