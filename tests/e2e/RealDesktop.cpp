/*
 * Starts programs of a real desktop for the tests and observes what passes between them. A
 * constructor that starts one returns once the program shows that it serves, and otherwise throws
 * with its log. Tray items are found and clicked by calls on the session bus, whose replies are
 * taken apart as text. Notifications are watched from outside: dbus-monitor writes the traffic to
 * a log, the log is cut into messages, and a Notify call is joined with its reply by sender and
 * serial number. The log is read again for a new query, so tests can poll.
 */
#include "RealDesktop.h"

#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "Desktop.h"
#include "TestEnv.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

const char *const kXfconfService = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";

fs::path ConfigHome()
{
    // Without a test user the panel's settings would land among the real user's own, so a missing
    // variable is an error and no default is tried.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (!config)
        throw std::runtime_error("XDG_CONFIG_HOME is not set: run the desktop under a test user");
    return config;
}

testsupport::SubprocessOptions Program(const fs::path &log, const std::vector<std::string> &env)
{
    auto options = LoggedTo(log, env);
    options.searchPath = true;
    return options;
}

std::string Trim(const std::string &text)
{
    const size_t begin = text.find_first_not_of(" \t\n");
    const size_t end = text.find_last_not_of(" \t\n");
    // Blank text has no first character to keep: begin is npos, and substr from there would throw.
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The value after "name=" in a dbus-monitor header line.
std::string HeaderField(const std::string &header, const std::string &name)
{
    // The leading blank keeps serial from being found inside reply_serial. That blank and the
    // equals sign are the 2 added below: in "x serial=7 path=/a;" at is 1, begin is 1 + 6 + 2 = 9,
    // and the value ends at the blank after 7.
    const size_t at = header.find(" " + name + "=");
    if (at == std::string::npos)
        return {};
    const size_t begin = at + name.size() + 2;
    const size_t end = header.find_first_of(" ;", begin);
    return header.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

struct MonitorBlock {
    std::string header;
    std::vector<std::string> lines;
};

// A message's first line: its kind and "time=" (the lines of a string that
// holds line breaks follow its first one as they are).
bool IsMessageHeader(const std::string &line)
{
    for (const char *kind : {"signal time=", "method call time=", "method return time=", "error time="})
        if (line.rfind(kind, 0) == 0)
            return true;
    return false;
}

// A header opens a block, and other lines go to the block last opened. Lines before the first
// header belong to no message and are dropped.
std::vector<MonitorBlock> Blocks(const std::string &log)
{
    std::vector<MonitorBlock> blocks;
    for (const std::string &line : testsupport::SplitLines(log)) {
        if (IsMessageHeader(line))
            blocks.push_back({line, {}});
        else if (!blocks.empty())
            blocks.back().lines.push_back(line);
    }
    return blocks;
}

// A call of method to the notification server by its name. GNOME's
// notification service hands each call on to the Shell under the same
// interface: those are not the client's.
bool CallToServer(const MonitorBlock &block, const std::string &method)
{
    return block.header.rfind("method call", 0) == 0 && HeaderField(block.header, "member") == method &&
           HeaderField(block.header, "destination") == "org.freedesktop.Notifications";
}

// A string argument starting at lines[i] (string "...", maybe over several
// lines); i is left on its last line.
std::string StringValue(const std::vector<std::string> &lines, size_t &i)
{
    // Only the first line is trimmed, since the following ones are the string's own text. With the
    // lines string "a and b" the value starts as a, then gains a line break and b"; the closing
    // quote ends the loop and is cut off.
    const std::string first = Trim(lines[i]);
    const size_t quote = first.find('"');
    std::string value = first.substr(quote + 1);
    while (!(value.size() >= 1 && value.back() == '"') && i + 1 < lines.size())
        value += "\n" + lines[++i];
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    return value;
}

// Tells the arguments apart by type and nesting. Outside the arrays stand four strings, the
// replaced id (uint32) and the timeout (int32); inside stand the actions and the hints, where a
// string is remembered as the key of the variant that follows it.
NotifyCall ParseNotify(const std::vector<std::string> &lines)
{
    NotifyCall call;
    std::vector<std::string> strings;
    int depth = 0;
    std::string hintKey;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.rfind("array [", 0) == 0) {
            ++depth;
        } else if (line == "]") {
            --depth;
        } else if (line.rfind("string \"", 0) == 0) {
            // This moves i to the string's last line, so a line of a body that reads "]" is not
            // taken for the end of an array.
            const std::string value = StringValue(lines, i);
            if (depth == 0)
                strings.push_back(value);
            else
                hintKey = value;
        } else if (depth == 0 && line.rfind("uint32 ", 0) == 0) {
            call.ReplacesId = uint32_t(std::stoul(line.substr(7)));
        } else if (depth == 0 && line.rfind("int32 ", 0) == 0) {
            call.Timeout = std::stoi(line.substr(6));
        } else if (line.rfind("variant", 0) == 0) {
            const std::string value = Trim(line.substr(7));
            if (hintKey == "urgency" && value.rfind("byte ", 0) == 0)
                call.Urgency = std::stoi(value.substr(5));
            // For string "abc" the value has 12 characters: 8 stand before abc and one quote after
            // it, so 12 - 9 = 3 are taken.
            if (hintKey == "desktop-entry" && value.rfind("string \"", 0) == 0)
                call.DesktopEntry = value.substr(8, value.size() - 9);
        }
    }
    // The four come in the order of the Notify call. With any other count it would be unclear
    // which is which, so none is assigned.
    if (strings.size() == 4) {
        call.AppName = strings[0];
        call.AppIcon = strings[1];
        call.Summary = strings[2];
        call.Body = strings[3];
    }
    return call;
}

} // namespace

fs::path DesktopFile(const char *name)
{
    return testsupport::SourceDir() / "tests" / "e2e" / "desktop" / name;
}

// A log that was never created reads as empty, so that reporting one failure does not raise
// another.
std::runtime_error NotStarted(const std::string &what, const fs::path &log)
{
    return std::runtime_error(what + "; its log:\n" + (fs::exists(log) ? testsupport::ReadFile(log) : std::string()));
}

// ---- SessionBus --------------------------------------------------------------

// The panel's settings daemon (xfconfd) is started by the bus on demand.
SessionBus::SessionBus(const fs::path &dir) : testsupport::SessionBus(dir, {kXfconfService}) {}

// ---- XfcePanel ---------------------------------------------------------------

XfcePanel::XfcePanel(const fs::path &logDir, const std::string &display, const SessionBus &bus)
    : panel_(
          [] {
              // This runs while panel_ is being built, so the settings are in place before the
              // panel starts. An earlier file is replaced, so changes made by a previous panel do
              // not carry over.
              const fs::path channel = ConfigHome() / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-panel.xml";
              fs::create_directories(channel.parent_path());
              fs::copy_file(DesktopFile("xfce4-panel.xml"), channel, fs::copy_options::overwrite_existing);
              return std::vector<std::string>{"xfce4-panel", "--disable-wm-check"};
          }(),
          Program(logDir / "xfce4-panel.log", {"DISPLAY=" + display, bus.Env(), "NO_AT_BRIDGE=1"}))
{
    if (!testsupport::WaitUntil([&bus] { return HostRegistered(bus); }))
        throw NotStarted("xfce4-panel registered no StatusNotifierItem host", logDir / "xfce4-panel.log");
}

bool XfcePanel::HostRegistered(const SessionBus &bus)
{
    const auto reply =
        bus.Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                 {"org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"});
    // While no watcher is on the bus there is no reply, which counts as no host; so the
    // constructor can poll this from the start.
    return reply && reply->find("true") != std::string::npos;
}

void XfcePanel::Crash()
{
    // SIGKILL leaves the panel no chance to sign off from the bus, and waiting for it makes sure
    // that it is gone on return.
    panel_.Signal(SIGKILL);
    panel_.Wait();
}

std::vector<std::string> XfcePanel::RegisteredItems(const SessionBus &bus)
{
    const auto reply =
        bus.Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                 {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
    std::vector<std::string> items;
    if (!reply)
        return items;
    // Takes the quoted names out of the printed array: (<['a/b', 'c/d']>,) gives a/b and c/d.
    static const std::regex quoted("'([^']+)'");
    for (auto it = std::sregex_iterator(reply->begin(), reply->end(), quoted); it != std::sregex_iterator(); ++it)
        items.push_back((*it)[1]);
    return items;
}

// ---- StatusNotifierItem ------------------------------------------------------

std::optional<SniItem> ItemOf(const SessionBus &bus, pid_t pid)
{
    for (const std::string &item : XfcePanel::RegisteredItems(bus)) {
        // "service/object", or "service@/object" as GNOME's AppIndicator extension lists them.
        const size_t slash = item.find('/');
        // For ":1.20@/x" the slash is at 6: the service is ":1.20@", then cut to ":1.20", and the
        // object is "/x". Without a slash the whole text is the service and object keeps its
        // default.
        SniItem found{item.substr(0, slash)};
        if (!found.service.empty() && found.service.back() == '@')
            found.service.pop_back();
        if (slash != std::string::npos)
            found.object = item.substr(slash);
        // The bus knows which process owns a name. An item whose owner has gone gets no reply and
        // is passed over.
        const auto owner = bus.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.GetConnectionUnixProcessID", {found.service});
        if (owner && owner->find(std::to_string(pid)) != std::string::npos)
            return found;
    }
    return std::nullopt;
}

std::map<std::string, std::string> MenuItems(const SessionBus &bus, const SniItem &item, const std::string &menu)
{
    std::map<std::string, std::string> items;
    // Asks for the whole menu: 0 is its root and -1 sets no limit on the depth.
    const auto layout = bus.Call(item.service, menu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "['label']"});
    if (!layout)
        return items;
    // An entry printed as (5, {'label': <'Quit'>} is stored as Quit with the id 5. No brace may
    // stand between id and label, so an entry without a label, such as the root, does not take the
    // label of one below it. Of two entries with the same label the later one stays.
    static const std::regex entry("\\((\\d+), \\{[^{}]*'label': <'([^']*)'>");
    for (auto it = std::sregex_iterator(layout->begin(), layout->end(), entry); it != std::sregex_iterator(); ++it)
        items[(*it)[2]] = (*it)[1];
    return items;
}

std::string MenuPath(const SessionBus &bus, const SniItem &item)
{
    const auto reply = bus.Call(item.service, item.object, "org.freedesktop.DBus.Properties.Get",
                                {"org.kde.StatusNotifierItem", "Menu"});
    static const std::regex path("objectpath '([^']+)'");
    std::smatch found;
    if (reply && std::regex_search(*reply, found, path))
        return found[1];
    return {};
}

bool ClickMenuItem(const SessionBus &bus, const SniItem &item, const std::string &label)
{
    const std::string menu = MenuPath(bus, item);
    const auto items = MenuItems(bus, item, menu);
    const auto entry = items.find(label);
    // True says that the click was sent and answered, not that its action is done, so callers wait
    // for the effect. A label the menu does not have sends nothing.
    return entry != items.end() &&
           bus.Call(item.service, menu, "com.canonical.dbusmenu.Event", {entry->second, "clicked", "<int32 0>", "0"});
}

// ---- Dunst ---------------------------------------------------------------------

Dunst::Dunst(const fs::path &logDir, const std::string &display, const SessionBus &bus)
    : bus_(bus), dunst_({"dunst", "-config", DesktopFile("dunstrc").string()},
                        Program(logDir / "dunst.log", {"DISPLAY=" + display, bus.Env()}))
{
    if (!testsupport::WaitUntil([&bus] { return bus.HasOwner("org.freedesktop.Notifications"); }))
        throw NotStarted("dunst did not take its name", logDir / "dunst.log");
}

int Dunst::Displayed() const
{
    const auto count = bus_.Run({"dunstctl", "count", "displayed"});
    // The result -1 stands for a count that could not be had, so that a wait for 0 does not take a
    // failing dunstctl for an empty screen.
    if (!count)
        return -1;
    try {
        return std::stoi(*count);
    } catch (const std::exception &) {
        return -1;
    }
}

// ---- NotificationMonitor ---------------------------------------------------------

NotificationMonitor::NotificationMonitor(const fs::path &logDir, const SessionBus &bus)
    : log_(logDir / "notifications-monitor.log"),
      // Error replies too: a server that refuses a notification answers with one.
      monitor_({"dbus-monitor", "--session", "interface='org.freedesktop.Notifications'", "type='method_return'",
                "type='error'"},
               Program(log_, {bus.Env()}))
{
    // A monitor gives up its own name once it watches.
    if (!testsupport::WaitUntil(
            [this] { return testsupport::ReadFile(log_).find("member=NameLost") != std::string::npos; }))
        throw NotStarted("dbus-monitor did not start", log_);
}

// The log is read from its start, so the calls come in the order they were made and an index stays
// with its call as the list grows. While no reply has been logged a call has neither Id nor Error;
// tests poll until one is there.
std::vector<NotifyCall> NotificationMonitor::Notifies() const
{
    const std::vector<MonitorBlock> blocks = Blocks(testsupport::ReadFile(log_));
    std::vector<NotifyCall> calls;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const MonitorBlock &block = blocks[b];
        if (!CallToServer(block, "Notify"))
            continue;
        NotifyCall call = ParseNotify(block.lines);
        const std::string sender = HeaderField(block.header, "sender");
        const std::string serial = HeaderField(block.header, "serial");
        // A reply follows its call and names it by reply_serial. Serials are counted per
        // connection, so the destination must match the caller too: with two callers both at
        // serial 7, the number alone could pick the wrong reply.
        for (size_t r = b + 1; r < blocks.size(); ++r) {
            const MonitorBlock &reply = blocks[r];
            if (HeaderField(reply.header, "destination") != sender ||
                HeaderField(reply.header, "reply_serial") != serial)
                continue;
            // A refused call gets no Id and carries the name of the error instead.
            if (reply.header.rfind("error", 0) == 0) {
                call.Error = HeaderField(reply.header, "error_name");
                break;
            }
            if (reply.header.rfind("method return", 0) == 0 && !reply.lines.empty()) {
                const std::string value = Trim(reply.lines[0]);
                if (value.rfind("uint32 ", 0) == 0)
                    call.Id = uint32_t(std::stoul(value.substr(7)));
                break;
            }
        }
        calls.push_back(call);
    }
    return calls;
}

// Unlike Notifies(), this does not look for the answer: an id here says that closing was asked
// for, not that it was done.
std::vector<uint32_t> NotificationMonitor::Closes() const
{
    std::vector<uint32_t> ids;
    for (const MonitorBlock &block : Blocks(testsupport::ReadFile(log_))) {
        if (!CallToServer(block, "CloseNotification") || block.lines.empty())
            continue;
        const std::string value = Trim(block.lines[0]);
        if (value.rfind("uint32 ", 0) == 0)
            ids.push_back(uint32_t(std::stoul(value.substr(7))));
    }
    return ids;
}

// ---- Openbox -----------------------------------------------------------------------

Openbox::Openbox(const fs::path &logDir, const std::string &display, const SessionBus &bus)
    : openbox_(Start(logDir, display, bus))
{
    std::string lastCheck;
    const auto managing = [&] {
        const auto check = bus.Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, display);
        lastCheck = check.value_or("(xprop failed)");
        // A window manager that has taken the screen sets this property to a window of its own;
        // until then xprop has no window id to print.
        return check && check->find("window id") != std::string::npos;
    };
    // Seen twice on a loaded machine, never reproduced: openbox not managing
    // the screen after a minute, with nothing in its log. Its own start-up is
    // not under test, so one that ended is started once more; either way the
    // failure says what was seen.
    for (int attempt = 1;; ++attempt) {
        // The wait ends on success or when openbox exits, so managing() is asked once more to tell
        // which it was.
        if (testsupport::WaitUntil([&] { return managing() || !openbox_.Running(); }) && managing())
            return;
        const bool running = openbox_.Running();
        const std::string state = running ? "still running" : "ended with status " + std::to_string(openbox_.Stop());
        // An openbox that still runs has had the full wait and is given up at once; one that ended
        // gets a second attempt, and the loop ends with that.
        if (running || attempt == 2)
            throw NotStarted("openbox did not take the screen (" + state +
                                 "; the root window's check: " + Trim(lastCheck) + ")",
                             logDir / "openbox.log");
        openbox_ = Start(logDir, display, bus);
    }
}

testsupport::Subprocess Openbox::Start(const fs::path &logDir, const std::string &display, const SessionBus &bus)
{
    return testsupport::Subprocess({"openbox", "--sm-disable"},
                                   Program(logDir / "openbox.log", {"DISPLAY=" + display, bus.Env()}));
}

// ---- The accessibility bus ------------------------------------------------------

AccessibilityBus::AccessibilityBus(const fs::path &logDir, const std::string &display, const SessionBus &bus)
    : launcher_({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                Program(logDir / "at-spi-bus.log", {"DISPLAY=" + display, bus.Env()}))
{
    // Offered once its own bus runs.
    if (!testsupport::WaitUntil([&bus] {
            const auto address = bus.Call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress");
            // A failed call and a reply without a unix: address both count as not ready yet, and
            // the wait goes on.
            return address && address->find("unix:") != std::string::npos;
        }))
        throw NotStarted("the accessibility bus did not come up", logDir / "at-spi-bus.log");
}

} // namespace e2e
