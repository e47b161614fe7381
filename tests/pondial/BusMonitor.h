#pragma once
// Watches every message on a bus (org.freedesktop.DBus.Monitoring), so that a
// test can see what the library asked of NetworkManager, with which flags,
// and what NetworkManager signalled meanwhile.
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pondialtest {

struct BusMessage {
    GDBusMessageType type = G_DBUS_MESSAGE_TYPE_INVALID;
    uint32_t flags = 0; // GDBusMessageFlags
    uint32_t serial = 0;
    uint32_t replySerial = 0;
    std::string sender;
    std::string destination;
    std::string path;
    std::string iface;
    std::string member;
    std::string errorName;
    std::string body;              // as g_variant_print shows it
    std::vector<uint32_t> numbers; // the body's leading uint32 values, if any
};

class BusMonitor {
public:
    explicit BusMonitor(const std::string &address);
    ~BusMonitor();
    BusMonitor(const BusMonitor &) = delete;
    BusMonitor &operator=(const BusMonitor &) = delete;

    // Returns once every message sent before the call has been seen.
    void Sync();
    std::vector<BusMessage> Messages();
    // The method calls of that member, in order.
    std::vector<BusMessage> Calls(const std::string &member);
    // The error that answered the call, if one did (type INVALID otherwise).
    BusMessage ErrorFor(const BusMessage &call);
    // The signals of that interface and member, in order.
    std::vector<BusMessage> Signals(const std::string &iface, const std::string &member);

private:
    static GDBusMessage *Filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer self);

    GDBusConnection *monitor_ = nullptr;
    GDBusConnection *marker_ = nullptr; // sends the marks that Sync waits for
    guint filter_ = 0;
    uint32_t marks_ = 0;
    bool monitoring_ = false; // set by the worker thread once BecomeMonitor was answered
    std::mutex mutex_;
    std::vector<BusMessage> messages_;
    uint32_t lastMark_ = 0;
};

} // namespace pondialtest
