#pragma once
// One conversation with NetworkManager on the system bus. Every library call
// makes its own: a main context pushed as the thread's default (signals are
// delivered there), and a private bus connection, so calls from several
// threads never share state. A private connection also means that losing the
// bus never ends the process, as the shared one would.
#include "pondial/nm/NmNames.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pondial::nm {

struct VariantUnref {
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The text under key in an a{sv} dictionary; empty when it is missing.
std::string StringIn(GVariant *dict, const char *key);
// The object paths of an array of them (ao).
std::vector<std::string> PathsIn(GVariant *array);

// The outcome of one method call: the reply, or the D-Bus name of the error.
struct Reply {
    VariantPtr value;
    std::string error;
    bool serviceMissing = false; // no bus, no NetworkManager, or it went away

    bool ok() const { return value != nullptr; }
};

// Whether NetworkManager may ask the user to authorise the call (a password
// prompt of the desktop's polkit agent) instead of refusing it at once.
enum class Authorisation { None, Interactive };

class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Calls a NetworkManager method. params may be floating (it is consumed)
    // or null; replyType may be null to accept any reply. Calls that change
    // profiles or connections pass Authorisation::Interactive.
    Reply Call(const char *path, const char *iface, const char *method, GVariant *params, const char *replyType,
               Authorisation authorisation = Authorisation::None);
    // One property, unboxed from its variant.
    Reply Property(const char *path, const char *iface, const char *name);
    // All properties of an interface, as a{sv}.
    Reply Properties(const char *path, const char *iface);

    // Delivers the signal `member` of `iface` from NetworkManager to
    // handler until the Bus goes away.
    void Subscribe(const char *iface, const char *member, GDBusSignalCallback handler, void *data);

    // Runs this call's main context until something was delivered or the
    // time has passed, whichever comes first.
    void WaitFor(std::chrono::milliseconds limit);
    // Delivers whatever has already arrived, without waiting.
    void Dispatch();

private:
    GMainContext *context_ = nullptr;
    GDBusConnection *connection_ = nullptr;
    std::vector<guint> subscriptions_;
};

} // namespace pondial::nm
