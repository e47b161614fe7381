#pragma once
// A private system bus (testsupport::BusDaemon) that DBUS_SYSTEM_BUS_ADDRESS
// points at while the object lives, so GDBus, libnm and nmcli all use it.
#include "BusDaemon.h"
#include "TestEnv.h"

#include <gio/gio.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace pondialtest {

class SystemBus {
public:
    SystemBus();
    ~SystemBus();
    SystemBus(const SystemBus &) = delete;
    SystemBus &operator=(const SystemBus &) = delete;

    const std::string &address() const { return address_; }
    // The test's own connection to the bus.
    GDBusConnection *connection() const { return connection_; }
    // Ends the daemon: afterwards there is no system bus at all.
    void Stop();

private:
    testsupport::BusDaemon daemon_{testsupport::BusDaemon::Kind::System};
    testsupport::ScopedEnv env_;
    std::string address_;
    GDBusConnection *connection_ = nullptr;
};

} // namespace pondialtest
