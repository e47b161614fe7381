#include "SystemBus.h"

#include "Subprocess.h"

#include <stdexcept>

namespace pondialtest {
namespace {

// Every local user may own names and talk to everyone: the bus exists for
// one test only.
constexpr const char *kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

} // namespace

SystemBus::SystemBus()
{
    const auto socket = dir_.path() / "system_bus_socket";
    std::string config = kBusConfig;
    config.replace(config.find("@SOCKET@"), 8, socket.string());
    testsupport::WriteFile(dir_.path() / "bus.conf", config);

    // The daemon prints its address once it listens. It is killed with the
    // test process, should that die before ending it.
    testsupport::SubprocessOptions options;
    options.output = testsupport::Stream::Pipe();
    options.errors = testsupport::Stream::File(dir_.path() / "bus.log");
    daemon_.emplace(std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", "/usr/bin/dbus-daemon",
                                             "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork",
                                             "--print-address=1"},
                    options);
    address_ = daemon_->ReadLine();
    if (address_.empty()) {
        Stop();
        throw std::runtime_error("dbus-daemon did not start: " + testsupport::ReadFile(dir_.path() / "bus.log"));
    }
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", address_);

    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) {
        Stop();
        throw std::runtime_error("cannot connect to the test bus");
    }
}

SystemBus::~SystemBus() { Stop(); }

void SystemBus::Stop()
{
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    daemon_.reset();
}

} // namespace pondialtest
