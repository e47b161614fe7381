/*
 * Brings up a KDE Plasma session on Wayland within the client session given to it, one program
 * after another: a system bus, KWin, the activity manager, kded5 with its tray watcher, and
 * plasmashell last. Later programs depend on earlier ones, so a start-up step waits for the
 * program's sign on the bus and throws with its log if none comes. Once up, windows are listed and
 * closed by small scripts handed to KWin over the bus, whose answers are read back from KWin's
 * log.
 */
#include "PlasmaDesktop.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include "TestEnv.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// KWin creates its Wayland socket under this name, and Env() sends the desktop's programs to the
// same one.
const char *const kDisplay = "wayland-plasma";

// The ids of the processes whose parent is parent and whose name is name.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string &name)
{
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are no process have no such line, and a process may end between the listing
        // and this read; both are passed over.
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        // The parent's id starts four characters after the last parenthesis. In "12 (a) b) S 7"
        // that parenthesis is at 8, so comm is "a) b" and the number at 12 gives 7.
        const pid_t ppid = pid_t(std::atoi(line.c_str() + close + 4));
        if (ppid == parent && comm == name)
            children.push_back(pid_t(std::atoi(line.c_str())));
    }
    return children;
}

} // namespace

Plasma::Plasma(const ClientSession &session) : session_(session), systemBus_(testsupport::BusDaemon::Kind::System)
{
    const fs::path &logs = session.Logs();
    const SessionBus &bus = session.Bus();
    session.User().Reach(systemBus_.Socket());

    // The installed kwin_wayland carries a file capability that a container
    // may refuse at exec: a copy has none. Its name stays: KWin loads its own
    // platform plugin only in a program of that name.
    const fs::path kwin = session.Root() / "kwin" / "kwin_wayland";
    fs::create_directories(kwin.parent_path());
    fs::copy_file("/usr/bin/kwin_wayland", kwin, fs::copy_options::overwrite_existing);
    session.User().Own(kwin.parent_path());
    // KWin gets its own list instead of Env(), which names the display KWin is only about to
    // create. Both display variables are emptied so that it looks for no outer display; the last
    // setting lets Screenshot() take pictures.
    kwin_.emplace(StartAs(
        session.User(),
        {bus.Env(), "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.Address(), "XDG_SESSION_TYPE=wayland",
         "DISPLAY=", "WAYLAND_DISPLAY=", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"},
        {kwin.string(), "--virtual", "--width", "1280", "--height", "800", "--no-lockscreen", "--socket", kDisplay},
        logs / "kwin.log"));
    // The wait also ends when KWin exits, so that a crash is reported at once; the second look at
    // Running() tells the two outcomes apart.
    if (!testsupport::WaitUntil([&] { return !kwin_->Running() || bus.HasOwner("org.kde.KWin"); }) || !kwin_->Running())
        throw NotStarted("kwin_wayland did not come up", logs / "kwin.log");

    // plasmashell drops its shell without the activity manager.
    activities_.emplace(Start({"/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"}, logs / "kactivitymanagerd.log"));
    if (!testsupport::WaitUntil([&] { return bus.HasOwner("org.kde.ActivityManager"); }))
        throw NotStarted("kactivitymanagerd did not take its name", logs / "kactivitymanagerd.log");

    // The watcher has to be there before the shell: the tray registers its host with it, and the
    // wait below asks it.
    StartKded();
    shell_.emplace(Start({"plasmashell", "--no-respawn"}, logs / "plasmashell.log"));
    const bool up = testsupport::WaitUntil([&] {
        return !shell_->Running() || (XfcePanel::HostRegistered(bus) && bus.HasOwner("org.freedesktop.Notifications"));
    });
    if (!up || !shell_->Running())
        throw NotStarted("plasmashell registered no tray or took no notifications", logs / "plasmashell.log");
}

void Plasma::StartKded()
{
    const SessionBus &bus = session_.Bus();
    const fs::path log = session_.Logs() / "kded5.log";
    kded_.emplace(Start({"kded5"}, log));
    // Its first run updates old settings with kconf_update, one of whose
    // scripts may wait for ever; the tests need none of it.
    const bool up = testsupport::WaitUntil([&] {
        const auto updates = ChildrenNamed(kded_->Pid(), "kconf_update");
        for (pid_t update : updates)
            ::kill(update, SIGTERM);
        // The list was taken before the signals, so a round that found an updater does not end the
        // wait. A later round must find none, and a killed one counts until kded5 has reaped it.
        return updates.empty() && bus.HasOwner("org.kde.kded5");
    });
    if (!up || !bus.Call("org.kde.kded5", "/kded", "org.kde.kded5.loadModule", {"statusnotifierwatcher"}) ||
        !testsupport::WaitUntil([&] { return bus.HasOwner("org.kde.StatusNotifierWatcher"); }))
        throw NotStarted("kded5 did not start the StatusNotifierItem watcher", log);
}

std::vector<std::string> Plasma::Env() const
{
    return {session_.Bus().Env(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.Address(),
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=KDE",
            "KDE_FULL_SESSION=true",
            "KDE_SESSION_VERSION=5",
            "WAYLAND_DISPLAY=" + std::string(kDisplay),
            "QT_QPA_PLATFORM=wayland",
            "DISPLAY=",
            "NO_AT_BRIDGE=1"};
}

// Env() needs just the session and the system bus, so the constructor can already start its own
// programs through this.
testsupport::Subprocess Plasma::Start(const std::vector<std::string> &command, const fs::path &log,
                                      const std::vector<std::string> &env) const
{
    std::vector<std::string> all = Env();
    all.insert(all.end(), env.begin(), env.end());
    return StartAs(session_.User(), all, command, log);
}

std::vector<std::string> Plasma::Script(const std::string &body) const
{
    // KWin prints what a script prints into its own log, "js: " first; the
    // lines of this run carry its number.
    const std::string mark = "BVX" + std::to_string(++scripts_);
    const fs::path file = session_.Logs() / (mark + ".js");
    // The end line tells a finished run from one still printing. In the first run say('closed')
    // prints "BVX1 closed", KWin logs "js: BVX1 closed", and the caller gets "closed".
    testsupport::WriteFile(file, "function say(text) { print('" + mark + " ' + text); }\n" + body + "\nsay('end');\n");
    fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
    const SessionBus &bus = session_.Bus();
    const auto unload = [&] { bus.Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", {mark}); };
    unload();
    if (!bus.Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", {file.string(), mark}) ||
        !bus.Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start"))
        return {};
    const fs::path log = session_.Logs() / "kwin.log";
    // The closing blank keeps run 1 from taking the lines of run 10.
    const std::string prefix = "js: " + mark + " ";
    std::vector<std::string> said;
    testsupport::WaitUntil([&] {
        said.clear();
        for (const std::string &line : testsupport::SplitLines(testsupport::ReadFile(log)))
            if (line.rfind(prefix, 0) == 0)
                said.push_back(line.substr(prefix.size()));
        return !said.empty() && said.back() == "end";
    });
    unload();
    if (!said.empty() && said.back() == "end")
        said.pop_back();
    return said;
}

std::vector<KWinWindow> Plasma::Windows() const
{
    return WindowsFromLines(Script("for (const w of workspace.clientList())\n"
                                   "    if (w.normalWindow)\n"
                                   "        say([w.caption, w.desktopFileName, w.minimized].join('\\t'));"));
}

std::vector<KWinWindow> Plasma::Shown(const std::string &title) const
{
    return ShownWindows(Windows(), title);
}

bool Plasma::Close(const std::string &title) const
{
    // The title goes into the script as a JSON string; ours hold no quote or backslash.
    const auto lines = Script("for (const w of workspace.clientList())\n"
                              "    if (w.caption === \"" +
                              title + "\") { w.closeWindow(); say('closed'); }");
    // One line means one window was asked. No match gives false, and so do two windows of the same
    // title, though both are asked. The window may still be there on return, so callers wait for
    // it to go.
    return lines.size() == 1;
}

bool Plasma::Screenshot(const fs::path &png) const
{
    const fs::path script = testsupport::SourceDir() / "tests" / "e2e" / "kwin-screenshot.py";
    return session_.Bus().Run({"/usr/bin/python3", script.string(), png.string()}).has_value();
}

} // namespace e2e
