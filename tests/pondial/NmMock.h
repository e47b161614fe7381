#pragma once
// A private system bus (a real dbus-daemon) with python-dbusmock's
// NetworkManager on it, extended by nm_dial_mock.py. DBUS_SYSTEM_BUS_ADDRESS
// points at the bus while the object lives.
#include "Subprocess.h"
#include "SystemBus.h"
#include "TestEnv.h"

#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pondialtest {

struct VariantUnref {
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class NmMock {
public:
    // Starts the bus; NetworkManager itself only with StartNetworkManager().
    NmMock();
    ~NmMock();
    NmMock(const NmMock &) = delete;
    NmMock &operator=(const NmMock &) = delete;

    void StartNetworkManager();
    void StopNetworkManager();
    // Ends the bus too: afterwards there is no system bus at all.
    void StopBus();

    std::string AddEthernetDevice(const std::string &name, const std::string &interfaceName);
    std::string AddWifiDevice(const std::string &name, const std::string &interfaceName);
    // An Ethernet-class device: type 1 Ethernet or 20 veth.
    std::string AddWiredDevice(const std::string &name, const std::string &interfaceName, uint32_t type, bool carrier,
                               uint32_t state);
    // The profile's Delete fails with that D-Bus error from now on.
    void RefuseDelete(const std::string &profile, const std::string &error);
    // A profile added straight to NetworkManager's settings.
    std::string AddProfile(const std::string &id, const std::string &type);
    // An active connection of the profile in the given state.
    std::string AddActiveConnection(const std::string &profile, uint32_t state);
    // See nm_dial_mock.py.
    void SetActivation(const std::string &outcome, uint32_t delayMs = 0, uint32_t deviceReason = 0,
                       uint32_t activeReason = 0);

    std::vector<std::string> Profiles();
    Variant ProfileSettings(const std::string &profile); // a{sa{sv}}
    std::vector<std::string> ActiveConnections();
    uint32_t ActiveState(const std::string &active);
    // How often NetworkManager's method was called (on that object).
    size_t CallsOf(const std::string &method, const std::string &path = "/org/freedesktop/NetworkManager");

    // Calls a method; fails the test on an error.
    Variant Call(const std::string &path, const std::string &iface, const std::string &method, GVariant *params,
                 const char *replyType = nullptr);

private:
    std::string AddDevice(const char *method, const std::string &name, const std::string &interfaceName);

    testsupport::TempDir dir_;
    SystemBus bus_;
    std::optional<testsupport::Subprocess> mock_;
};

} // namespace pondialtest
