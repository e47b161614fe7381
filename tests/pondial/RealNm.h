#pragma once
// The real NetworkManager, run by a test for itself: a private system bus
// (SystemBus), a network namespace of its own with veth pairs, and
// `NetworkManager --no-daemon` inside that namespace with its configuration,
// state and run folders in a temporary folder. /run and
// /var/lib/NetworkManager are bind-mounted from that folder in the
// namespace's own mount namespace, and /sys is read-only there, which makes
// NetworkManager manage the veth devices without udev. Everything it starts
// ends with the object, or with the test process should that die first.
//
// Needs root. All the harness's own processes are started and ended here.
#include "Subprocess.h"
#include "SystemBus.h"
#include "TestEnv.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pondialtest {

// A veth pair standing for an Ethernet card and its cable. NetworkManager
// manages `name`; the other end, "p-" + name, is left unmanaged, to the
// test: it is up when the cable is plugged in (carrier) and down otherwise.
// Names have at most 13 characters.
struct Wire {
    std::string name;
    bool carrier = true;
};

// What NetworkManager says about one of its devices.
struct NmDevice {
    std::string interfaceName;
    uint32_t type = 0;
    uint32_t state = 0;
    bool carrier = false;

    bool operator==(const NmDevice &) const = default;
};

class RealNm {
public:
    explicit RealNm(const std::vector<Wire> &wires = {{"veth0", true}});
    ~RealNm();
    RealNm(const RealNm &) = delete;
    RealNm &operator=(const RealNm &) = delete;

    // False when this machine cannot run it (not root); the reason is in why.
    static bool CanRun(std::string &why);

    // Ends NetworkManager as a service stop would; the bus stays.
    void StopNetworkManager();
    // Ends NetworkManager and the bus: afterwards there is no system bus at all.
    void StopBus();

    // NetworkManager's devices, in its own order.
    std::vector<NmDevice> Devices();

    // Runs nmcli against this daemon; its standard output, or a test failure
    // and an empty text when it fails.
    std::string Nmcli(const std::vector<std::string> &args);
    // The PPPoE password that NetworkManager keeps for the profile. Read with
    // GetSecrets: `nmcli -s` races with the Updated signal that NetworkManager
    // sends when secrets are read, and sometimes prints the profile without
    // them.
    std::string Password(const std::string &uuid);

    // What NetworkManager wrote to its standard error.
    std::string Log() const;
    const std::string &busAddress() const { return bus_.address(); }

private:
    // A named network namespace, deleted with the object.
    class Namespace {
    public:
        Namespace();
        ~Namespace();
        Namespace(const Namespace &) = delete;
        Namespace &operator=(const Namespace &) = delete;
        const std::string &name() const { return name_; }

    private:
        std::string name_;
    };
    // NetworkManager's process, killed with the object.
    class Daemon {
    public:
        Daemon() = default;
        ~Daemon() { Kill(); }
        Daemon(const Daemon &) = delete;
        Daemon &operator=(const Daemon &) = delete;
        void Start(const std::vector<std::string> &args, const std::string &log);
        bool HasEnded();
        void Terminate(); // SIGTERM, and wait
        void Kill();      // SIGKILL, and wait

    private:
        std::optional<testsupport::Subprocess> process_;
    };

    void AddWire(const Wire &wire);
    void StartNetworkManager();
    void WaitUntilReady(const std::vector<Wire> &wires);

    testsupport::TempDir dir_;
    SystemBus bus_;
    Namespace namespace_;
    Daemon daemon_;
};

} // namespace pondialtest
