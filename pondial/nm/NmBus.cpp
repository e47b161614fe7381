/*
 * Wraps one private system-bus connection and the main context its signals arrive on, and turns
 * each method call into a Reply holding either a value or an error. Property and Properties go
 * through Call, so a connection that could not be opened shows up in all three as serviceMissing.
 * Handlers registered with Subscribe run when WaitFor or Dispatch iterates the context. A Bus must
 * be used and destroyed on the thread that made it, because its context is pushed as that thread's
 * default.
 */
#include "pondial/nm/NmBus.h"

#include <array>
#include <string_view>

namespace pondial::nm {
namespace {

// Replies arrive within this time or NetworkManager counts as gone.
constexpr int kCallTimeoutMs = 25000;
// A call that may wait for the user to type a password in an authorisation
// prompt gets more time.
constexpr int kInteractiveCallTimeoutMs = 120000;

bool IsServiceMissing(const GError *error, const std::string &name)
{
    // Our own side of the connection failed: closed, timed out, refused.
    if (!g_dbus_error_is_remote_error(error) && error->domain == G_IO_ERROR)
        return true;
    static constexpr std::array<std::string_view, 6> kMissing = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.TimedOut",       "org.freedesktop.DBus.Error.Timeout",
    };
    for (auto missing : kMissing) {
        if (name == missing)
            return true;
    }
    // A prefix test: rfind from position 0 can match only at the start, so
    // "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" counts as missing too.
    return name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0;
}

// Takes ownership of both arguments. One of them is set: a value makes the Reply ok, and without
// one error must not be null, as it is read and freed here.
Reply FromResult(GVariant *value, GError *error)
{
    Reply reply;
    if (value) {
        reply.value.reset(value);
        return reply;
    }
    // A remote error carries its D-Bus name; our own side's errors get one
    // made up by GDBus.
    gchar *name =
        g_dbus_error_is_remote_error(error) ? g_dbus_error_get_remote_error(error) : g_dbus_error_encode_gerror(error);
    reply.error = name ? name : "";
    g_free(name);
    reply.serviceMissing = IsServiceMissing(error, reply.error);
    g_error_free(error);
    return reply;
}

// The error text stays empty here, so callers have to test serviceMissing rather than look for a
// name.
Reply Missing()
{
    Reply reply;
    reply.serviceMissing = true;
    return reply;
}

} // namespace

// The lookup lends a pointer into dict, and returning it as std::string copies it, so the result
// outlives dict. A null dict or a value that is not a string also gives the empty string.
std::string StringIn(GVariant *dict, const char *key)
{
    const gchar *text = nullptr;
    if (dict && g_variant_lookup(dict, key, "&s", &text))
        return text;
    return {};
}

// The type check comes first because iterating with "&o" is valid only on an array of object
// paths; null or another type gives an empty list.
std::vector<std::string> PathsIn(GVariant *array)
{
    std::vector<std::string> paths;
    if (!array || !g_variant_is_of_type(array, G_VARIANT_TYPE("ao")))
        return paths;
    GVariantIter iter;
    const gchar *path = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&o", &path))
        paths.emplace_back(path);
    return paths;
}

// The context is pushed before connecting so that later subscriptions deliver to it. If either
// step fails, connection_ stays null and the object remains usable, with Call reporting the
// service as missing.
Bus::Bus()
{
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);

    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address)
        return;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_)
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

Bus::~Bus()
{
    if (connection_) {
        for (guint id : subscriptions_)
            g_dbus_connection_signal_unsubscribe(connection_, id);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // Whatever was queued for this context (signals, the connection's own
    // clean-up) runs now, while the context still exists.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

Reply Bus::Call(const char *path, const char *iface, const char *method, GVariant *params, const char *replyType,
                Authorisation authorisation)
{
    if (!connection_) {
        // The normal path consumes a floating params, so this one must as well: sinking and then
        // dropping the reference frees it.
        if (params)
            g_variant_unref(g_variant_ref_sink(params));
        return Missing();
    }
    const bool interactive = authorisation == Authorisation::Interactive;
    GError *error = nullptr;
    GVariant *value = g_dbus_connection_call_sync(
        connection_, kService, path, iface, method, params, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        interactive ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NONE,
        interactive ? kInteractiveCallTimeoutMs : kCallTimeoutMs, nullptr, &error);
    return FromResult(value, error);
}

Reply Bus::Property(const char *path, const char *iface, const char *name)
{
    Reply reply = Call(path, kPropertiesIface, "Get", g_variant_new("(ss)", iface, name), "(v)");
    if (reply.ok()) {
        GVariant *inner = nullptr;
        g_variant_get(reply.value.get(), "(v)", &inner);
        // inner holds its own reference, so releasing the outer tuple here leaves it valid.
        reply.value.reset(inner);
    }
    return reply;
}

Reply Bus::Properties(const char *path, const char *iface)
{
    Reply reply = Call(path, kPropertiesIface, "GetAll", g_variant_new("(s)", iface), "(a{sv})");
    if (reply.ok())
        reply.value.reset(g_variant_get_child_value(reply.value.get(), 0));
    return reply;
}

void Bus::Subscribe(const char *iface, const char *member, GDBusSignalCallback handler, void *data)
{
    if (!connection_)
        return;
    // The null object path matches signals from every object, so handlers must sort by the path
    // they are given. data is not freed here and must stay valid while signals can arrive.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(connection_, kService, iface, member, nullptr, nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, handler, data, nullptr));
}

// Does one blocking iteration; the timer exists only to end it when nothing else arrives. It may
// return early for an unrelated event, so callers loop and check their own condition and deadline.
// limit must not be negative, since the cast to guint would make it a very long wait.
void Bus::WaitFor(std::chrono::milliseconds limit)
{
    GSource *timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

void Bus::Dispatch()
{
    while (g_main_context_iteration(context_, FALSE)) {
    }
}

} // namespace pondial::nm
