/*
 * Starts sway, waybar and mako for a test and asks them about their state through command line
 * tools run inside the same session. Every program goes through SessionUser::As, which puts
 * setpriv in front of the command when the test is root and otherwise leaves it unchanged. Sway
 * comes first: it finds its own sockets, and its Env() then carries their names to whatever is
 * started or run later. Waybar and Mako are started through Sway and wait on the session bus until
 * their service shows up. Sway and Mako keep references to what they were given, so the user, the
 * bus and the sway object have to outlive them.
 */
#include "WaylandDesktop.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "Desktop.h"
#include "TestEnv.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

const char *const kSessionUser = "bvx-wayland";

std::optional<std::pair<uid_t, gid_t>> UserIds(const char *name)
{
    // getpwnam returns storage that a later lookup may overwrite, so the two ids are copied out at
    // once.
    if (const passwd *entry = ::getpwnam(name))
        return std::make_pair(entry->pw_uid, entry->pw_gid);
    return std::nullopt;
}

// The first entry of dir whose name starts with prefix and is no lock file.
std::string EntryStartingWith(const fs::path &dir, const std::string &prefix)
{
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries and so an empty name,
    // which the caller can simply poll again.
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() != ".lock")
            return name;
    }
    return {};
}

} // namespace

// ---- SessionUser ---------------------------------------------------------------

SessionUser::SessionUser()
{
    // Without root ids_ stays empty, and that turns As, Own and Reach into no-ops.
    if (::geteuid() != 0)
        return;
    ids_ = UserIds(kSessionUser);
    if (!ids_) {
        testsupport::SubprocessOptions options;
        options.searchPath = true;
        // Another test may make it at the same moment: only its absence afterwards counts.
        testsupport::Run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--comment",
                          "Balvix Wayland tests", kSessionUser},
                         {}, options);
        ids_ = UserIds(kSessionUser);
    }
    if (!ids_)
        throw std::runtime_error(std::string("cannot make the user ") + kSessionUser + " to run sway as");
}

std::vector<std::string> SessionUser::As(const std::vector<std::string> &command) const
{
    if (!ids_)
        return command;
    // For root, {"mako", "--config", f} becomes setpriv with both ids, then "--", then those three
    // words. The "--" keeps setpriv from reading --config as its own option, and --clear-groups
    // drops the supplementary groups inherited from root.
    std::vector<std::string> as{"/usr/bin/setpriv", "--reuid=" + std::to_string(ids_->first),
                                "--regid=" + std::to_string(ids_->second), "--clear-groups", "--"};
    as.insert(as.end(), command.begin(), command.end());
    return as;
}

void SessionUser::Own(const fs::path &dir) const
{
    if (!ids_)
        return;
    const auto own = [this](const fs::path &path) {
        // lchown changes a symbolic link itself, so a link inside dir does not hand over a target
        // outside it.
        if (::lchown(path.c_str(), ids_->first, ids_->second) != 0)
            throw std::runtime_error("cannot hand " + path.string() + " to " + kSessionUser);
    };
    own(dir);
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        own(entry.path());
    // The folders above it only need to let the user through.
    for (fs::path up = dir.parent_path(); up != up.root_path() && !up.empty(); up = up.parent_path()) {
        // The climb ends at the first folder others can already pass: for /tmp/a/b with dir b, a
        // gains the bit and an open /tmp stops the loop.
        if ((fs::status(up).permissions() & fs::perms::others_exec) != fs::perms::none)
            break;
        fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
    }
}

void SessionUser::Reach(const fs::path &socket) const
{
    if (!ids_)
        return;
    // Connecting to a Unix socket takes search permission on its folder as well as write
    // permission on the socket. Only the immediate folder is changed here, not the ones above it.
    fs::permissions(socket.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(socket, fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
}

std::optional<std::string> RunAs(const SessionUser &user, const std::vector<std::string> &env,
                                 const std::vector<std::string> &command)
{
    testsupport::SubprocessOptions options;
    options.env = env;
    options.errors = testsupport::Stream::Null();
    options.searchPath = true;
    const testsupport::RunResult result = testsupport::Run(user.As(command), {}, options);
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

testsupport::Subprocess StartAs(const SessionUser &user, const std::vector<std::string> &env,
                                const std::vector<std::string> &command, const fs::path &log)
{
    auto options = LoggedTo(log, env);
    options.searchPath = true;
    return testsupport::Subprocess(user.As(command), options);
}

// ---- Sway ------------------------------------------------------------------------

Sway::Sway(const fs::path &logDir, const SessionUser &user, const SessionBus &bus)
    : user_(user), bus_(bus), runtime_(testsupport::PathFromEnv("XDG_RUNTIME_DIR"))
{
    user_.Reach(bus);
    const fs::path log = logDir / "sway.log";
    // display_ and ipc_ are still empty at this point, so Env() gives sway itself neither
    // WAYLAND_DISPLAY nor SWAYSOCK.
    sway_.emplace(Start({"sway", "--config", DesktopFile("sway.conf").string()}, log,
                        {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}));
    // Ready once both its sockets are there and its IPC answers.
    const bool answering = testsupport::WaitUntil([&] {
        // Socket files can outlast the process, so a sway that has ended must not count as ready
        // because of them.
        if (!sway_->Running())
            return false;
        display_ = EntryStartingWith(runtime_, "wayland-");
        ipc_ = EntryStartingWith(runtime_, "sway-ipc.");
        // Run builds its environment from the two names assigned just above, so swaymsg reaches
        // this sway only if they are set first.
        return !display_.empty() && !ipc_.empty() && Run({"swaymsg", "-t", "get_version"}).has_value();
    });
    if (!answering)
        throw NotStarted(std::string("sway did not come up (") + (sway_->Running() ? "still running" : "ended") + ")",
                         log);
}

std::vector<std::string> Sway::Env() const
{
    std::vector<std::string> env{bus_.Env(), "XDG_SESSION_TYPE=wayland", "NO_AT_BRIDGE=1", "DISPLAY="};
    if (!display_.empty())
        env.push_back("WAYLAND_DISPLAY=" + display_);
    if (!ipc_.empty())
        env.push_back("SWAYSOCK=" + (runtime_ / ipc_).string());
    return env;
}

std::optional<std::string> Sway::Run(const std::vector<std::string> &command) const
{
    return RunAs(user_, Env(), command);
}

testsupport::Subprocess Sway::Start(const std::vector<std::string> &command, const fs::path &log,
                                    const std::vector<std::string> &env) const
{
    std::vector<std::string> all = Env();
    all.insert(all.end(), env.begin(), env.end());
    return StartAs(user_, all, command, log);
}

// Counts the matching "name" fields in the raw JSON tree; -1 means swaymsg failed, while 0 means
// no match. The title goes into the pattern as it is, so regex characters in it keep their special
// meaning.
int Sway::Windows(const std::string &title) const
{
    const auto tree = Run({"swaymsg", "--raw", "--type", "get_tree"});
    if (!tree)
        return -1;
    const std::regex named("\"name\": ?\"" + title + "\"");
    return int(std::distance(std::sregex_iterator(tree->begin(), tree->end(), named), std::sregex_iterator()));
}

bool Sway::Close(const std::string &title) const
{
    // sway treats the title criterion as a regular expression, and the anchors stop "Balvix" from
    // also matching "Balvix Settings". Success means swaymsg accepted the request; the window may
    // still be open for a moment.
    return Run({"swaymsg", "[title=\"^" + title + "$\"]", "kill"}).has_value();
}

bool Sway::Screenshot(const fs::path &png) const
{
    // grim writes the image to standard output and the test process saves it, so the session's
    // user needs no write access to the target folder.
    const auto shot = Run({"grim", "-"});
    if (!shot || shot->empty())
        return false;
    testsupport::WriteFile(png, *shot);
    return true;
}

// ---- Waybar ------------------------------------------------------------------------

Waybar::Waybar(const fs::path &logDir, const Sway &sway, const SessionBus &bus)
    : waybar_(sway.Start(
          {"waybar", "--config", DesktopFile("waybar.json").string(), "--style", DesktopFile("waybar.css").string()},
          logDir / "waybar.log"))
{
    // The check asks the bus whether a host is registered, not which program it is, so the panel's
    // helper serves for waybar too.
    if (!testsupport::WaitUntil([&bus] { return XfcePanel::HostRegistered(bus); }))
        throw NotStarted("waybar registered no StatusNotifierItem host", logDir / "waybar.log");
}

void Waybar::Crash()
{
    // SIGKILL cannot be caught, so waybar runs no cleanup; waiting afterwards means the process is
    // gone when this returns.
    waybar_.Signal(SIGKILL);
    waybar_.Wait();
}

// ---- Mako --------------------------------------------------------------------------

Mako::Mako(const fs::path &logDir, const Sway &sway, const SessionBus &bus)
    : sway_(sway), mako_(sway.Start({"mako", "--config", DesktopFile("mako.conf").string()}, logDir / "mako.log"))
{
    if (!testsupport::WaitUntil([&bus] { return bus.HasOwner("org.freedesktop.Notifications"); }))
        throw NotStarted("mako did not take its name", logDir / "mako.log");
}

int Mako::Displayed() const
{
    const auto list = sway_.Run({"makoctl", "list"});
    if (!list)
        return -1;
    int count = 0;
    // Each notification in the JSON list carries one "id" key, so two on the screen give 2 and an
    // empty list gives 0. Searching again from at + 1 moves past the match just counted.
    for (size_t at = list->find("\"id\":"); at != std::string::npos; at = list->find("\"id\":", at + 1))
        ++count;
    return count;
}

} // namespace e2e
