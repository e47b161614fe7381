/*
 * Records the traffic of a message bus for tests over two connections, one turned into a monitor
 * and one that sends marker signals. GDBus runs the filter on its worker thread, where each copied
 * message becomes a plain record stored under the mutex, and the query methods work on snapshots
 * taken under the same mutex. Copies arrive some time after the traffic itself, so a test calls
 * Sync before it queries. The markers travel the same road as other messages and so show when the
 * record has caught up.
 */
#include "BusMonitor.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace pondialtest {
namespace {

constexpr const char *kMarkIface = "test.balvix.Monitor";
constexpr const char *kMarkMember = "Mark";

// Opens a private connection instead of sharing the process-wide one, since a connection that
// became a monitor can no longer make ordinary calls. The message bus flag makes GDBus say Hello,
// without which the bus would accept nothing else.
GDBusConnection *Connect(const std::string &address)
{
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection)
        throw std::runtime_error("cannot connect to " + address);
    return connection;
}

// Clears the caller's pointer, so closing again, or closing a connection that was never opened,
// does nothing.
void Close(GDBusConnection *&connection)
{
    if (!connection)
        return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
}

std::string Text(const char *text)
{
    return text ? text : "";
}

} // namespace

BusMonitor::BusMonitor(const std::string &address)
{
    monitor_ = Connect(address);
    try {
        marker_ = Connect(address);
        // The filter has to be in place before the call below, because it must see the answer to
        // BecomeMonitor to know where recording starts.
        filter_ = g_dbus_connection_add_filter(monitor_, &BusMonitor::Filter, this, nullptr);
        GError *error = nullptr;
        // The null builder stands for an empty array of match rules, which asks the bus for every
        // message.
        GVariant *reply = g_dbus_connection_call_sync(
            monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(asu)", nullptr, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("BecomeMonitor: " + message);
        }
        g_variant_unref(reply);
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything is undone here. If
        // the second connection failed, filter_ is still 0 and marker_ still null.
        if (filter_)
            g_dbus_connection_remove_filter(monitor_, filter_);
        Close(marker_);
        Close(monitor_);
        throw;
    }
}

BusMonitor::~BusMonitor()
{
    // The filter holds a bare pointer to this object, so it is taken off before the connections
    // close.
    g_dbus_connection_remove_filter(monitor_, filter_);
    Close(marker_);
    Close(monitor_);
}

GDBusMessage *BusMonitor::Filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer self)
{
    auto *monitor = static_cast<BusMonitor *>(self);
    // Outgoing messages, such as the BecomeMonitor call itself, must be handed back, since
    // returning null would drop them unsent.
    if (!incoming)
        return message;
    // Up to the answer to BecomeMonitor (the only call this connection
    // makes) the connection is an ordinary one; after it every message is a
    // copy to record.
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    // The flag is touched only in this filter, which is why it is read and set without the mutex.
    if (!monitor->monitoring_) {
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR)
            monitor->monitoring_ = true;
        return message;
    }
    BusMessage seen;
    seen.type = g_dbus_message_get_message_type(message);
    seen.flags = g_dbus_message_get_flags(message);
    seen.serial = g_dbus_message_get_serial(message);
    seen.replySerial = g_dbus_message_get_reply_serial(message);
    seen.sender = Text(g_dbus_message_get_sender(message));
    seen.destination = Text(g_dbus_message_get_destination(message));
    seen.path = Text(g_dbus_message_get_path(message));
    seen.iface = Text(g_dbus_message_get_interface(message));
    seen.member = Text(g_dbus_message_get_member(message));
    seen.errorName = Text(g_dbus_message_get_error_name(message));
    if (GVariant *body = g_dbus_message_get_body(message)) {
        gchar *printed = g_variant_print(body, FALSE);
        seen.body = printed;
        g_free(printed);
        // Collects arguments up to the first that is not a uint32: (3, 4, 'x') gives 3 and 4,
        // while ('x', 3) gives nothing.
        if (g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE)) {
            for (gsize i = 0; i < g_variant_n_children(body); ++i) {
                GVariant *child = g_variant_get_child_value(body, i);
                const bool number = g_variant_is_of_type(child, G_VARIANT_TYPE_UINT32);
                if (number)
                    seen.numbers.push_back(g_variant_get_uint32(child));
                g_variant_unref(child);
                if (!number)
                    break;
            }
        }
    }
    std::lock_guard lock(monitor->mutex_);
    // A mark only moves lastMark_ and stays out of the record, so tests never find the monitor's
    // own signals among the messages.
    if (seen.iface == kMarkIface && !seen.numbers.empty())
        monitor->lastMark_ = seen.numbers.front();
    else
        monitor->messages_.push_back(std::move(seen));
    // A monitor must never answer: the message ends here.
    g_object_unref(message);
    // The filter owns the message it was given, so null goes together with the unref above and
    // tells GDBus that nothing is left to dispatch.
    return nullptr;
}

void BusMonitor::Sync()
{
    // The bus hands the monitor its copies in the order it routes messages,
    // and anything the library sent before its call returned has been routed.
    const uint32_t mark = ++marks_;
    g_dbus_connection_emit_signal(marker_, nullptr, "/", kMarkIface, kMarkMember, g_variant_new("(u)", mark), nullptr);
    // Emitting only queues the signal; the flush waits until it has been written out.
    g_dbus_connection_flush_sync(marker_, nullptr, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Marks count up from 1 while lastMark_ starts at 0, so the third Sync returns once
            // mark 3, or a later one, has arrived. The lock ends with this block, which lets the
            // filter store messages during the sleep.
            if (lastMark_ >= mark)
                return;
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the bus monitor saw nothing more");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<BusMessage> BusMonitor::Messages()
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<BusMessage> BusMonitor::Calls(const std::string &member)
{
    std::vector<BusMessage> found;
    for (auto &message : Messages()) {
        // Messages() returned a copy, so moving a record out of it leaves the stored list whole.
        if (message.type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && message.member == member)
            found.push_back(std::move(message));
    }
    return found;
}

BusMessage BusMonitor::ErrorFor(const BusMessage &call)
{
    for (auto &message : Messages()) {
        // Serials are unique only within one sender, so both parts must match: a call with serial
        // 7 from :1.5 is answered by an error to :1.5 with reply serial 7, not by one to :1.6 with
        // the same number.
        if (message.type == G_DBUS_MESSAGE_TYPE_ERROR && message.destination == call.sender &&
            message.replySerial == call.serial)
            return message;
    }
    return {};
}

std::vector<BusMessage> BusMonitor::Signals(const std::string &iface, const std::string &member)
{
    std::vector<BusMessage> found;
    for (auto &message : Messages()) {
        if (message.type == G_DBUS_MESSAGE_TYPE_SIGNAL && message.iface == iface && message.member == member)
            found.push_back(std::move(message));
    }
    return found;
}

} // namespace pondialtest
