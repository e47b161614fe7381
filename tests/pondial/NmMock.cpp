/*
 * Starts a python-dbusmock process that plays NetworkManager, and lets tests set up its objects
 * and read its state back. StartNetworkManager has to come first, since the other methods that
 * talk to the mock send their requests to it through Call. Most of the setup uses the mock's
 * control interface, while profiles and states are read through the interfaces a real client would
 * use. A failed request marks the running test as failed instead of throwing.
 */
#include "NmMock.h"

#include "NmTestSupport.h"
#include "WaitUntil.h"

#include "pondial/nm/NmNames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace pondialtest {
namespace {

using namespace pondial::nm;

constexpr const char *kMockIface = "org.freedesktop.DBus.Mock";

} // namespace

NmMock::NmMock() = default;

NmMock::~NmMock()
{
    // Drops the process before the members it depends on, bus_ and dir_, are destroyed, whatever
    // their order in the class.
    mock_.reset();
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
        // SetActivation comes from the template, so an answer shows that the name is owned and the
        // template is loaded. Errors are expected while Python is still starting and are ignored
        // here. The flag keeps the bus from launching a service of its own for the name.
        GVariant *reply = g_dbus_connection_call_sync(bus_.connection(), kManagerIface, kManagerPath, kMockIface,
                                                      "SetActivation", g_variant_new("(suuu)", "activated", 0u, 0u, 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        answered = reply != nullptr;
        // A process that has died ends the wait early; answered then stays false and the log goes
        // into the exception.
        return answered || !mock_->Running();
    });
    if (!answered) {
        mock_.reset();
        throw std::runtime_error("the NetworkManager mock did not come up: " + testsupport::ReadFile(log));
    }
}

void NmMock::StopNetworkManager()
{
    mock_.reset();
}

void NmMock::StopBus()
{
    // The mock is a client of this bus, so it goes first.
    StopNetworkManager();
    bus_.Stop();
}

// Sends one request and waits for the reply. With a replyType GDBus also checks the reply's
// signature and treats a mismatch as an error; null accepts any reply. Floating params are
// consumed by the call, so callers build them in place and never free them. An error is reported
// as a test failure, and an empty tuple is returned.
Variant NmMock::Call(const std::string &path, const std::string &iface, const std::string &method, GVariant *params,
                     const char *replyType)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        bus_.connection(), kManagerIface, path.c_str(), iface.c_str(), method.c_str(), params,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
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
    // The & in the format borrows the string from the reply, so path is valid only as long as
    // reply lives; the return copies it in time.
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

std::string NmMock::AddWiredDevice(const std::string &name, const std::string &interfaceName, uint32_t type,
                                   bool carrier, uint32_t state)
{
    // The arguments must match the signature one by one, as varargs are not converted: the bool
    // arrives as an int, which is what 'b' reads.
    auto reply = Call(kManagerPath, kMockIface, "AddWiredDevice",
                      g_variant_new("(ssubu)", name.c_str(), interfaceName.c_str(), type, carrier, state), "(o)");
    const gchar *path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

void NmMock::RefuseDelete(const std::string &profile, const std::string &error)
{
    // AddMethod takes the interface, the method name, the input and output signatures and the
    // Python code to run on a call. This code raises a D-Bus error of the given name, so Delete on
    // this one profile is answered with it. The name is pasted between single quotes and therefore
    // must not contain one.
    const std::string code = "raise dbus.exceptions.DBusException('refused', name='" + error + "')";
    Call(profile, kMockIface, "AddMethod", g_variant_new("(sssss)", kProfileIface, "Delete", "", "", code.c_str()));
}

// Builds the nested settings a client would send: id "Home" and type "vpn" become {'connection':
// {'id': <'Home'>, 'type': <'vpn'>}}. Passing a builder by address ends it and takes its contents,
// first the inner one and then the outer, so neither needs clearing or may be reused without a new
// init.
std::string NmMock::AddProfile(const std::string &id, const std::string &type)
{
    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&connection, "{sv}", "id", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&connection, "{sv}", "type", g_variant_new_string(type.c_str()));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &connection);
    auto reply = Call(kSettingsPath, kSettingsIface, "AddConnection", g_variant_new("(a{sa{sv}})", &all), "(o)");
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

void NmMock::SetActivation(const std::string &outcome, uint32_t delayMs, uint32_t deviceReason, uint32_t activeReason)
{
    Call(kManagerPath, kMockIface, "SetActivation",
         g_variant_new("(suuu)", outcome.c_str(), delayMs, deviceReason, activeReason));
}

std::vector<std::string> NmMock::Profiles()
{
    auto reply = Call(kSettingsPath, kSettingsIface, "ListConnections", nullptr, "(ao)");
    // The reply is a tuple with the array as its only member. The child comes as a new reference,
    // which Variant takes over.
    Variant list(g_variant_get_child_value(reply.get(), 0));
    return ObjectPaths(list.get());
}

Variant NmMock::ProfileSettings(const std::string &profile)
{
    auto reply = Call(profile, kProfileIface, "GetSettings", nullptr, "(a{sa{sv}})");
    // Unwraps the same kind of one-member tuple, leaving the map from section name to that
    // section's settings.
    return Variant(g_variant_get_child_value(reply.get(), 0));
}

std::vector<std::string> NmMock::ActiveConnections()
{
    // Get returns its value boxed in a variant, so the reply check covers only the box. Unpacking
    // with "v" yields a new reference to the array inside.
    auto reply =
        Call(kManagerPath, kPropertiesIface, "Get", g_variant_new("(ss)", kManagerIface, "ActiveConnections"), "(v)");
    GVariant *inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    Variant list(inner);
    return ObjectPaths(list.get());
}

uint32_t NmMock::ActiveState(const std::string &active)
{
    auto reply = Call(active, kPropertiesIface, "Get", g_variant_new("(ss)", kActiveIface, "State"), "(v)");
    GVariant *inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    Variant state(inner);
    // The "(v)" check above says nothing about the content, so this read relies on State being a
    // uint32.
    return g_variant_get_uint32(state.get());
}

// Counts the entries in the mock's call log for the object at path, each holding a timestamp and
// the arguments. The log is kept per object, so the same method called on another path is not
// included.
size_t NmMock::CallsOf(const std::string &method, const std::string &path)
{
    auto reply = Call(path, kMockIface, "GetMethodCalls", g_variant_new("(s)", method.c_str()), "(a(tav))");
    Variant calls(g_variant_get_child_value(reply.get(), 0));
    return g_variant_n_children(calls.get());
}

} // namespace pondialtest
