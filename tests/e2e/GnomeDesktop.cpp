/*
 * Brings up a headless GNOME Shell in a fixed order: the probe extension is copied in,
 * dconf-service starts, the extension list is written through gsettings, and then the Shell itself
 * starts. Each stage is waited for or checked, and a failure throws. Afterwards the tests reach
 * the Shell by two routes: D-Bus calls to the probe extension, and a Python helper script run on
 * the session bus. Programs started through Start share one environment, which names both buses
 * and the Wayland display.
 */
#include "GnomeDesktop.h"

#include <stdexcept>

#include "TestEnv.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

const char *const kAppIndicator = "ubuntu-appindicators@ubuntu.com";
const char *const kProbe = "bvx-probe@balvix.test";
const char *const kDisplay = "wayland-gnome";

// Builds the list in GVariant text form, quotes included: two ids a and b become ['a', 'b'], none
// becomes []. The ids are not escaped, so they must not contain a single quote.
std::string ExtensionList(const std::vector<std::string> &uuids)
{
    std::string list;
    for (const std::string &uuid : uuids)
        list += (list.empty() ? "'" : ", '") + uuid + "'";
    return "[" + list + "]";
}

} // namespace

// Keeps a reference to session, which must outlive this object. Members are destroyed in reverse
// order, so the Shell's handle goes first, then dconf's, then the system bus.
GnomeShell::GnomeShell(const ClientSession &session, bool appIndicator)
    : session_(session), systemBus_(testsupport::BusDaemon::Kind::System)
{
    const fs::path &logs = session.Logs();
    session.User().Reach(systemBus_.Socket());
    // The probe is an extension of the user's own.
    const fs::path probe = testsupport::PathFromEnv("XDG_DATA_HOME") / "gnome-shell" / "extensions" / kProbe;
    fs::create_directories(probe.parent_path());
    // Existing files are not overwritten: the copy throws if the probe is already in this data
    // folder.
    fs::copy(DesktopFile("gnome-shell-probe"), probe, fs::copy_options::recursive);
    // Two levels up is the gnome-shell folder, so the extensions folder made above is covered too.
    session.User().Own(probe.parent_path().parent_path());

    // The settings store the Shell and gsettings share.
    dconf_.emplace(Start({"/usr/libexec/dconf-service"}, logs / "dconf.log"));
    if (!testsupport::WaitUntil([&] { return session.Bus().HasOwner("ca.desrt.dconf"); }))
        throw NotStarted("dconf-service did not take its name", logs / "dconf.log");
    std::vector<std::string> extensions{kProbe};
    if (appIndicator)
        extensions.emplace_back(kAppIndicator);
    // Set before the Shell starts, so that it finds the probe enabled; the wait below depends on
    // the probe's bus name.
    Enable(extensions);

    shell_.emplace(Start({"gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800",
                          "--wayland-display", kDisplay},
                         logs / "gnome-shell.log"));
    // Also ends when the Shell exits, so a crash at start does not use up the whole wait. That is
    // why Running is tested again afterwards.
    const bool up = testsupport::WaitUntil([&] {
        return !shell_->Running() || (session.Bus().HasOwner("org.balvix.ShellProbe") &&
                                      (!appIndicator || session.Bus().HasOwner("org.kde.StatusNotifierWatcher")));
    });
    if (!up || !shell_->Running())
        throw NotStarted(std::string("gnome-shell did not come up (") +
                             (shell_->Running() ? "still running" : "ended") + ")",
                         logs / "gnome-shell.log");
    // It starts in the overview, as after a log-in; the tests look at the desktop.
    if (!Probe("LeaveOverview"))
        throw NotStarted("gnome-shell did not leave its overview", logs / "gnome-shell.log");
}

// Reads the system bus address, so it can be used only once systemBus_ is constructed; the
// constructor's own Start calls rely on that.
std::vector<std::string> GnomeShell::Env() const
{
    return {session_.Bus().Env(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.Address(),
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=GNOME",
            "WAYLAND_DISPLAY=" + std::string(kDisplay),
            "DISPLAY=",
            "NO_AT_BRIDGE=1"};
}

testsupport::Subprocess GnomeShell::Start(const std::vector<std::string> &command, const fs::path &log,
                                          const std::vector<std::string> &env) const
{
    std::vector<std::string> all = Env();
    all.insert(all.end(), env.begin(), env.end());
    return StartAs(session_.User(), all, command, log);
}

// Replaces the whole list rather than adding to it, so every caller has to name the probe again or
// lose it.
void GnomeShell::Enable(const std::vector<std::string> &extensions) const
{
    if (!RunAs(session_.User(), Env(),
               {"gsettings", "set", "org.gnome.shell", "enabled-extensions", ExtensionList(extensions)}))
        throw std::runtime_error("gsettings could not set the Shell's extensions");
}

void GnomeShell::SetAppIndicator(bool enabled) const
{
    Enable(enabled ? std::vector<std::string>{kProbe, kAppIndicator} : std::vector<std::string>{kProbe});
}

void GnomeShell::StartNotifications() const
{
    const SessionBus &bus = session_.Bus();
    // The bus must know the command behind the name before StartServiceByName asks for it.
    bus.Offer("org.gnome.Shell.Notifications",
              session_.User().As({"/usr/bin/gjs", "/usr/share/gnome-shell/org.gnome.Shell.Notifications"}));
    if (!bus.Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.StartServiceByName",
                  {"org.gnome.Shell.Notifications", "0"}) ||
        !testsupport::WaitUntil([&] { return bus.HasOwner("org.freedesktop.Notifications"); }))
        throw std::runtime_error("org.gnome.Shell.Notifications did not start");
}

std::optional<std::string> GnomeShell::Ask(const std::vector<std::string> &args) const
{
    std::vector<std::string> command{"/usr/bin/python3",
                                     (testsupport::SourceDir() / "tests" / "e2e" / "gnome-shell-ask.py").string()};
    command.insert(command.end(), args.begin(), args.end());
    return session_.Bus().Run(command);
}

std::vector<ShellWindow> GnomeShell::Windows() const
{
    // A failed Ask gives an empty list, the same as no windows.
    return WindowsFromLines(testsupport::SplitLines(Ask({"windows"}).value_or("")));
}

std::vector<ShellWindow> GnomeShell::Shown(const std::string &title) const
{
    return ShownWindows(Windows(), title);
}

std::optional<std::string> GnomeShell::Probe(const std::string &method, const std::vector<std::string> &args) const
{
    return session_.Bus().Call("org.balvix.ShellProbe", "/org/balvix/ShellProbe", "org.balvix.ShellProbe." + method,
                               args);
}

bool GnomeShell::Close(const std::string &title) const
{
    const auto closed = Probe("CloseWindow", {title});
    // The reply is text, so the boolean is looked for as a word; no reply counts as not closed.
    return closed && closed->find("true") != std::string::npos;
}

// Returns -1 when the probe does not answer, which keeps that apart from a count of 0. For "(1,)"
// the number is read from "1,)" and stops at the comma, giving 1.
int GnomeShell::Notifications(const std::string &source) const
{
    const auto count = Probe("Notifications", {source});
    if (!count)
        return -1;
    // "(1,)"
    return std::stoi(count->substr(count->find('(') + 1));
}

bool GnomeShell::Screenshot(const fs::path &png) const
{
    // Written by the Shell, as the session's user, into the session's folder.
    const fs::path shot = session_.Logs() / "screenshot.png";
    // On failure png is left as it was; errors in the copy or removal below throw instead of
    // returning false.
    if (!Ask({"screenshot", shot.string()}))
        return false;
    fs::copy_file(shot, png, fs::copy_options::overwrite_existing);
    fs::remove(shot);
    return true;
}

} // namespace e2e
