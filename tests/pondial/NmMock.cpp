#include "NmMock.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace pondialtest {
namespace {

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

constexpr const char *kMockIface = "org.freedesktop.DBus.Mock";
constexpr const char *kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char *kManagerIface = "org.freedesktop.NetworkManager";

std::vector<std::string> Paths(GVariant *array)
{
    std::vector<std::string> paths;
    GVariantIter iter;
    const gchar *path = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&o", &path))
        paths.emplace_back(path);
    return paths;
}

} // namespace

NmMock::NmMock()
{
    const fs::path socket = dir_.path() / "system_bus_socket";
    std::string config = kBusConfig;
    config.replace(config.find("@SOCKET@"), 8, socket.string());
    testsupport::WriteFile(dir_.path() / "bus.conf", config);

    // The daemon prints its address once it listens.
    testsupport::SubprocessOptions streams;
    streams.output = testsupport::Stream::Pipe();
    streams.errors = testsupport::Stream::File(dir_.path() / "bus.log");
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon",
                                             "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork",
                                             "--print-address=1"},
                    streams);
    const std::string address = daemon_->ReadLine();
    if (address.empty())
        throw std::runtime_error("dbus-daemon did not start");
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", address);

    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_)
        throw std::runtime_error("cannot connect to the test bus");
}

NmMock::~NmMock()
{
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    mock_.reset();
    daemon_.reset();
}

void NmMock::StartNetworkManager()
{
    const fs::path script = testsupport::SourceDir() / "tests/pondial/nm_dial_mock.py";
    const fs::path log = dir_.path() / "mock.log";
    testsupport::SubprocessOptions streams;
    streams.errors = testsupport::Stream::File(log);
    mock_.emplace(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                           script.string(), "-l", log.string()},
                  streams);
    // Ready when our own control method answers.
    bool answered = false;
    testsupport::WaitUntil([&] {
        GVariant *reply = g_dbus_connection_call_sync(
            bus_, kManagerIface, kManagerPath, kMockIface, "SetActivation",
            g_variant_new("(suuu)", "activated", 0u, 0u, 0u), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
            nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        answered = reply != nullptr;
        return answered || !mock_->Running();
    });
    if (!answered) {
        mock_.reset();
        throw std::runtime_error("the NetworkManager mock did not come up: " + testsupport::ReadFile(log));
    }
}

void NmMock::StopNetworkManager() { mock_.reset(); }

void NmMock::StopBus()
{
    StopNetworkManager();
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    daemon_.reset();
}

Variant NmMock::Call(const std::string &path, const std::string &iface, const std::string &method,
                     GVariant *params, const char *replyType)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        bus_, kManagerIface, path.c_str(), iface.c_str(), method.c_str(), params,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        &error);
    if (!reply) {
        std::string message = error->message;
        g_error_free(error);
        ADD_FAILURE() << method << ": " << message;
        return Variant(g_variant_new("()"));
    }
    return Variant(reply);
}

std::string NmMock::AddDevice(const char *method, const std::string &name, const std::string &interfaceName)
{
    constexpr int kDisconnected = 30;
    auto reply = Call(kManagerPath, kMockIface, method,
                      g_variant_new("(ssi)", name.c_str(), interfaceName.c_str(), kDisconnected), "(s)");
    const gchar *path = nullptr;
    g_variant_get(reply.get(), "(&s)", &path);
    return path;
}

std::string NmMock::AddEthernetDevice(const std::string &name, const std::string &interfaceName)
{
    return AddDevice("AddEthernetDevice", name, interfaceName);
}

std::string NmMock::AddWifiDevice(const std::string &name, const std::string &interfaceName)
{
    return AddDevice("AddWiFiDevice", name, interfaceName);
}

std::string NmMock::AddProfile(const std::string &id, const std::string &type)
{
    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&connection, "{sv}", "id", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&connection, "{sv}", "type", g_variant_new_string(type.c_str()));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &connection);
    auto reply = Call("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                      "AddConnection", g_variant_new("(a{sa{sv}})", &all), "(o)");
    const gchar *path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

std::string NmMock::AddActiveConnection(const std::string &profile, uint32_t state)
{
    auto reply = Call(kManagerPath, kMockIface, "AddActiveConnectionInState",
                      g_variant_new("(ou)", profile.c_str(), state), "(o)");
    const gchar *path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

void NmMock::SetActivation(const std::string &outcome, uint32_t delayMs, uint32_t deviceReason,
                           uint32_t activeReason)
{
    Call(kManagerPath, kMockIface, "SetActivation",
         g_variant_new("(suuu)", outcome.c_str(), delayMs, deviceReason, activeReason));
}

std::vector<std::string> NmMock::Profiles()
{
    auto reply = Call("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                      "ListConnections", nullptr, "(ao)");
    Variant list(g_variant_get_child_value(reply.get(), 0));
    return Paths(list.get());
}

Variant NmMock::ProfileSettings(const std::string &profile)
{
    auto reply = Call(profile, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", nullptr,
                      "(a{sa{sv}})");
    return Variant(g_variant_get_child_value(reply.get(), 0));
}

std::vector<std::string> NmMock::ActiveConnections()
{
    auto reply = Call(kManagerPath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kManagerIface, "ActiveConnections"), "(v)");
    GVariant *inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    Variant list(inner);
    return Paths(list.get());
}

uint32_t NmMock::ActiveState(const std::string &active)
{
    auto reply = Call(active, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.freedesktop.NetworkManager.Connection.Active", "State"), "(v)");
    GVariant *inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    Variant state(inner);
    return g_variant_get_uint32(state.get());
}

size_t NmMock::CallsOf(const std::string &method)
{
    auto reply = Call(kManagerPath, kMockIface, "GetMethodCalls", g_variant_new("(s)", method.c_str()),
                      "(a(tav))");
    Variant calls(g_variant_get_child_value(reply.get(), 0));
    return g_variant_n_children(calls.get());
}

} // namespace pondialtest
