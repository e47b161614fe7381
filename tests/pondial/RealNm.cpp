/*
 * Runs a real NetworkManager for tests, on a bus of its own and inside a fresh network namespace
 * whose wired devices are veth pairs. The constructor creates the wires, starts the daemon with
 * configuration and state in a temporary folder, and polls the device list over D-Bus until it
 * matches the wires. Tests then ask through Devices, Nmcli and Password, or take the daemon or the
 * bus away with the two Stop methods. Setup errors are thrown with the daemon's log where there is
 * one, while failures of later queries are recorded as test failures or give empty results.
 */
#include "RealNm.h"

#include "NmTestSupport.h"
#include "Subprocess.h"
#include "WaitUntil.h"

#include "pondial/nm/NmNames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace pondialtest {
namespace {

using namespace pondial::nm;

constexpr const char *kIp = "/usr/sbin/ip";
constexpr const char *kNamespacePrefix = "bvxnm-";
constexpr const char *kPeerPrefix = "p-";

// NetworkManager's device states.
constexpr uint32_t kDeviceUnavailable = 20;
constexpr uint32_t kDeviceDisconnected = 30;

// How long NetworkManager may take to come up on a busy machine before the
// harness gives up. It normally answers within half a second.
constexpr std::chrono::seconds kReadyLimit{60};

std::string Join(const std::vector<std::string> &args)
{
    std::string text;
    for (const auto &arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

// Runs a command that must succeed; its standard output.
std::string Must(const std::vector<std::string> &args)
{
    const testsupport::RunResult result = testsupport::Run(args);
    if (result.status != 0)
        throw std::runtime_error(Join(args) + " failed with status " + std::to_string(result.status));
    return result.output;
}

// True while the process runs (a zombie no longer does).
bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may contain spaces or a ')' itself, so the last
    // ')' is the one that ends it. In "42 (a) b) S 1" the state S is two characters after it.
    const auto end = text.rfind(')');
    // A process that is gone has no stat file; the text is then empty and the answer is false.
    if (end == std::string::npos || end + 2 >= text.size())
        return false;
    const char state = text[end + 2];
    return state != 'Z' && state != 'X';
}

// Namespaces that an earlier test process left behind when it died (its
// NetworkManager died with it): named after a process that is gone.
void RemoveAbandonedNamespaces()
{
    std::istringstream list(Must({kIp, "netns", "list"}));
    for (std::string line; std::getline(list, line);) {
        // The list may show an id after the name, as in "bvxnm-1234-0 (id: 3)"; the name ends at
        // the first space.
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kNamespacePrefix, 0) != 0)
            continue;
        const std::string owner = name.substr(std::string(kNamespacePrefix).size());
        // For "bvxnm-1234-0" the owner text is "1234-0" and the pid 1234. Text that is no number
        // gives 0, which the next check leaves alone.
        const pid_t pid = static_cast<pid_t>(std::atol(owner.substr(0, owner.find('-')).c_str()));
        // The status is ignored because another test process may be sweeping too and have deleted
        // the namespace first.
        if (pid > 0 && !Alive(pid))
            testsupport::Run({kIp, "netns", "delete", name});
    }
}

// Keeps the daemon to the test's own profiles folder and away from the machine's DNS settings and
// host name. With no-auto-default it creates no wired profiles by itself, and the "p-" ends of the
// wires stay unmanaged because they play the far side.
std::string NetworkManagerConfig(const fs::path &dir)
{
    return "[main]\n"
           "plugins=keyfile\n"
           "auth-polkit=false\n"
           "dns=none\n"
           "rc-manager=unmanaged\n"
           "hostname-mode=none\n"
           "no-auto-default=*\n"
           "dhcp=internal\n"
           "[keyfile]\n"
           "path=" +
           (dir / "connections").string() +
           "\n"
           "unmanaged-devices=interface-name:" +
           kPeerPrefix +
           "*\n"
           "[connectivity]\n"
           "enabled=false\n"
           "[logging]\n"
           "level=INFO\n"
           "audit=false\n";
}

// Returns a reference that the caller must release, or null when the call fails. The reply wraps
// the value in a variant, which is unpacked here. The flag keeps the bus from launching a service
// that is not running.
GVariant *Property(GDBusConnection *bus, const std::string &path, const char *iface, const char *name)
{
    GVariant *reply = g_dbus_connection_call_sync(bus, kService, path.c_str(), kPropertiesIface, "Get",
                                                  g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
    if (!reply)
        return nullptr;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

} // namespace

RealNm::Namespace::Namespace()
{
    static std::atomic<int> counter{0};
    static std::once_flag swept;
    // Once per process, before the first namespace is added. Later objects in the same process
    // differ by the counter: bvxnm-1234-0, then bvxnm-1234-1.
    std::call_once(swept, RemoveAbandonedNamespaces);
    name_ = kNamespacePrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
    Must({kIp, "netns", "add", name_});
    try {
        Must({kIp, "-n", name_, "link", "set", "lo", "up"});
    } catch (...) {
        // A constructor that throws gets no destructor call, so the namespace just added has to be
        // deleted here.
        testsupport::Run({kIp, "netns", "delete", name_});
        throw;
    }
}

RealNm::Namespace::~Namespace()
{
    // Uses Run and not Must, so that a failing delete does not turn into an exception leaving a
    // destructor.
    testsupport::Run({kIp, "netns", "delete", name_});
}

void RealNm::Daemon::Start(const std::vector<std::string> &args, const std::string &log)
{
    // pppd, started by NetworkManager, talks on standard output.
    testsupport::SubprocessOptions options;
    options.output = testsupport::Stream::File(log);
    options.errors = testsupport::Stream::Output();
    process_.emplace(args, options);
}

bool RealNm::Daemon::HasEnded()
{
    // A daemon that was never started, or that Kill has cleared away, counts as ended.
    return !process_ || !process_->Running();
}

void RealNm::Daemon::Terminate()
{
    // process_ is kept, so HasEnded can still be asked and Kill can still clear up later.
    if (process_)
        process_->Stop();
}

void RealNm::Daemon::Kill()
{
    // Nothing of its state outlives the test, so it need not tidy up.
    if (!process_)
        return;
    if (process_->Running()) {
        process_->Signal(SIGKILL);
        // Waits for the end before the object is dropped, so the process is really gone when Kill
        // returns.
        process_->Wait();
    }
    process_.reset();
}

bool RealNm::CanRun(std::string &why)
{
    if (geteuid() != 0) {
        why = "the real NetworkManager needs root (network namespaces, mounts)";
        return false;
    }
    return true;
}

RealNm::RealNm(const std::vector<Wire> &wires)
{
    // The wires and their carrier are in place before the daemon starts, so it finds them on its
    // first look at the devices.
    for (const auto &wire : wires)
        AddWire(wire);
    StartNetworkManager();
    WaitUntilReady(wires);
}

// Cleanup is left to the members' destructors. They run in reverse order of declaration, so
// reordering the members changes what is taken down first.
RealNm::~RealNm() = default;

void RealNm::AddWire(const Wire &wire)
{
    // The kernel allows 15 characters in an interface name, so with the two of "p-" a wire's name
    // can have at most 13.
    const std::string peer = kPeerPrefix + wire.name;
    Must({kIp, "-n", namespace_.name(), "link", "add", wire.name, "type", "veth", "peer", "name", peer});
    // A veth end has carrier only while its other end is up. Leaving the peer down therefore looks
    // like an unplugged cable; the near end is left for NetworkManager to bring up.
    if (wire.carrier)
        Must({kIp, "-n", namespace_.name(), "link", "set", peer, "up"});
}

void RealNm::StartNetworkManager()
{
    const fs::path &dir = dir_.path();
    for (const char *folder : {"run", "lib", "connections", "conf.d", "system-conf.d"})
        fs::create_directories(dir / folder);
    testsupport::WriteFile(dir / "NetworkManager.conf", NetworkManagerConfig(dir));
    // `ip netns exec` gives the command a mount namespace of its own, with
    // the namespace's /sys; the shell puts the folders in place there and
    // becomes NetworkManager. setpriv kills it with the test process.
    const std::string mounts = "mount --bind \"$1\" /run && mount --bind \"$2\" /var/lib/NetworkManager && "
                               "mount -o remount,ro /sys && shift 2 && exec \"$@\"";
    // In the shell, "sh" becomes $0 and the two folders $1 and $2; after `shift 2`, "$@" is the
    // NetworkManager command line. The && chain stops at the first mount that fails, so the daemon
    // does not start on the machine's own /run.
    daemon_.Start({kIp,
                   "netns",
                   "exec",
                   namespace_.name(),
                   "/usr/bin/setpriv",
                   "--pdeathsig",
                   "KILL",
                   "--",
                   "/bin/sh",
                   "-c",
                   mounts,
                   "sh",
                   (dir / "run").string(),
                   (dir / "lib").string(),
                   "/usr/sbin/NetworkManager",
                   "--no-daemon",
                   "--debug",
                   "--config=" + (dir / "NetworkManager.conf").string(),
                   "--config-dir=" + (dir / "conf.d").string(),
                   "--system-config-dir=" + (dir / "system-conf.d").string(),
                   "--intern-config=" + (dir / "intern.conf").string(),
                   "--state-file=" + (dir / "NetworkManager.state").string(),
                   "--pid-file=" + (dir / "NetworkManager.pid").string()},
                  (dir / "NetworkManager.log").string());
}

void RealNm::WaitUntilReady(const std::vector<Wire> &wires)
{
    // Ready when every wire's device is managed, and it and its other end
    // have carrier as the test set it.
    auto settled = [&] {
        // Asked afresh on each poll. A device not listed yet makes shows() false, and polling goes
        // on.
        const auto devices = Devices();
        const auto shows = [&](const std::string &name, auto expected) {
            for (const auto &device : devices) {
                if (device.interfaceName == name)
                    return expected(device);
            }
            return false;
        };
        for (const auto &wire : wires) {
            if (!shows(wire.name,
                       [&](const NmDevice &device) {
                           // With carrier, 30 or anything above will do, as the device may already
                           // be activating a connection. Without it, exactly 20 is expected.
                           return wire.carrier ? device.carrier && device.state >= kDeviceDisconnected
                                               : !device.carrier && device.state == kDeviceUnavailable;
                       }) ||
                !shows(kPeerPrefix + wire.name, [&](const NmDevice &device) { return device.carrier == wire.carrier; }))
                return false;
        }
        // With no wires the loop checks nothing, and Devices() is also empty while the daemon does
        // not answer yet. At least one device must be listed before that counts as ready.
        return !devices.empty();
    };
    bool ended = false;
    // The daemon's end is tested first, so a failed start is reported at once and not after 60
    // seconds. WaitUntil returns true in that case too, hence the extra look at `ended`.
    if (!testsupport::WaitUntil([&] { return (ended = daemon_.HasEnded()) || settled(); }, kReadyLimit) || ended)
        throw std::runtime_error(std::string("NetworkManager ") + (ended ? "ended" : "did not settle") + ":\n" + Log());
}

void RealNm::StopNetworkManager()
{
    daemon_.Terminate();
}

void RealNm::StopBus()
{
    // The daemon goes before the bus, so it does not run on without one.
    daemon_.Kill();
    bus_.Stop();
}

std::vector<NmDevice> RealNm::Devices()
{
    std::vector<NmDevice> devices;
    GVariant *paths = Property(bus_.connection(), kManagerPath, kManagerIface, "Devices");
    // No answer gives an empty list and no test failure, which WaitUntilReady relies on while the
    // daemon starts.
    if (!paths)
        return devices;
    for (const auto &path : ObjectPaths(paths)) {
        NmDevice device;
        const char *deviceIface = kDeviceIface;
        if (GVariant *name = Property(bus_.connection(), path, deviceIface, "Interface")) {
            device.interfaceName = g_variant_get_string(name, nullptr);
            g_variant_unref(name);
        }
        if (GVariant *type = Property(bus_.connection(), path, deviceIface, "DeviceType")) {
            device.type = g_variant_get_uint32(type);
            g_variant_unref(type);
        }
        if (GVariant *state = Property(bus_.connection(), path, deviceIface, "State")) {
            device.state = g_variant_get_uint32(state);
            g_variant_unref(state);
        }
        // Carrier belongs to the wired interface. A device without it, like one whose other
        // properties cannot be read, keeps the default of the field.
        if (GVariant *carrier = Property(bus_.connection(), path, kWiredIface, "Carrier")) {
            device.carrier = g_variant_get_boolean(carrier);
            g_variant_unref(carrier);
        }
        devices.push_back(device);
    }
    g_variant_unref(paths);
    return devices;
}

std::string RealNm::Nmcli(const std::vector<std::string> &args)
{
    std::vector<std::string> command{"/usr/bin/nmcli"};
    command.insert(command.end(), args.begin(), args.end());
    const testsupport::RunResult result = testsupport::Run(command);
    if (result.status != 0) {
        // Recorded without stopping the test, so callers go on with an empty string.
        ADD_FAILURE() << Join(command) << " failed with status " << result.status;
        return {};
    }
    return result.output;
}

std::string RealNm::Password(const std::string &uuid)
{
    // Both calls can share this because the second runs only when the first succeeded and left it
    // null. If `secrets` is null, it holds the error of the call that failed.
    GError *error = nullptr;
    GVariant *found =
        g_dbus_connection_call_sync(bus_.connection(), kService, kSettingsPath, kSettingsIface, "GetConnectionByUuid",
                                    g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE("(o)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    GVariant *secrets = nullptr;
    if (found) {
        const gchar *path = nullptr;
        // "&o" borrows the path from `found`, which is why that is released only after the second
        // call.
        g_variant_get(found, "(&o)", &path);
        // Ordinary profile settings come without passwords; NetworkManager hands these out through
        // GetSecrets, one named setting at a time.
        secrets = g_dbus_connection_call_sync(bus_.connection(), kService, path, kProfileIface, "GetSecrets",
                                              g_variant_new("(s)", "pppoe"), G_VARIANT_TYPE("(a{sa{sv}})"),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
        g_variant_unref(found);
    }
    if (!secrets) {
        ADD_FAILURE() << "the secrets of " << uuid << ": " << error->message;
        g_error_free(error);
        return {};
    }
    std::string password;
    GVariant *all = g_variant_get_child_value(secrets, 0);
    if (GVariant *pppoe = g_variant_lookup_value(all, "pppoe", G_VARIANT_TYPE("a{sv}"))) {
        const gchar *text = nullptr;
        if (g_variant_lookup(pppoe, "password", "&s", &text))
            password = text;
        g_variant_unref(pppoe);
    }
    g_variant_unref(all);
    g_variant_unref(secrets);
    return password;
}

std::string RealNm::Log() const
{
    return testsupport::ReadFile(dir_.path() / "NetworkManager.log");
}

} // namespace pondialtest
