/*
 * Activates a NetworkManager profile and turns the outcome into a dial-up error number. The
 * constructor subscribes to signals, Start requests the activation and keeps its object path, and
 * Wait reads the state again and again until it is decided or time runs out. The signal handlers
 * only record what connections and devices report, in actives_ and deviceFailures_; FailureCode
 * joins the two through the devices noted for path_. Wait relies on path_, so Start has to succeed
 * first.
 */
#include "pondial/nm/NmActivation.h"

#include "pondial/DialCodes.h"
#include "pondial/nm/NmNetwork.h"

#include <algorithm>
#include <utility>

namespace pondial::nm {
namespace {

// How often the connection's state is read again while no signal comes.
constexpr std::chrono::milliseconds kRecheck{250};

constexpr uint32_t kDeviceFailed = 120; // NetworkManager's device state

// NetworkManager's device state reasons.
constexpr uint32_t kDeviceReasonNone = 0;
constexpr uint32_t kDeviceNoSecrets = 7;
constexpr uint32_t kDevicePppStartFailed = 12;
constexpr uint32_t kDevicePppDisconnect = 13;
constexpr uint32_t kDevicePppFailed = 14;
// Its active-connection state reasons.
constexpr uint32_t kActiveDeviceDisconnected = 3;
constexpr uint32_t kActiveConnectTimeout = 6;
constexpr uint32_t kActiveNoSecrets = 9;
constexpr uint32_t kActiveLoginFailed = 10;

// kDialOk here means that the reason has no number of its own, not that the dial-up succeeded;
// FailureCode turns it into kErrOtherFailure.
int32_t CodeForDeviceReason(uint32_t reason)
{
    switch (reason) {
    case kDeviceNoSecrets:
        return kErrAuthentication;
    case kDevicePppStartFailed:
        return kErrNoAnswer;
    case kDevicePppDisconnect:
        return kErrRemoteDisconnected;
    case kDevicePppFailed:
        return kErrPppNegotiation;
    default:
        return kDialOk;
    }
}

// Follows the same convention as CodeForDeviceReason: 0 stands for a reason that tells nothing
// more exact.
int32_t CodeForActiveReason(uint32_t reason)
{
    switch (reason) {
    case kActiveLoginFailed:
    case kActiveNoSecrets:
        return kErrAuthentication;
    case kActiveDeviceDisconnected:
        return kErrRemoteDisconnected;
    case kActiveConnectTimeout:
        return kErrTimedOut;
    default:
        return kDialOk;
    }
}

// Covers a refused request, before there is any connection to watch. An error name not listed here
// ends as 619.
int32_t CodeForRefusal(const Reply &reply)
{
    if (reply.serviceMissing)
        return kErrServiceMissing;
    if (reply.error == "org.freedesktop.NetworkManager.UnknownConnection")
        return kErrNoSuchEntry;
    if (reply.error == "org.freedesktop.NetworkManager.ConnectionNotAvailable" ||
        reply.error == "org.freedesktop.NetworkManager.UnknownDevice")
        return kErrNoAnswer;
    return kErrOtherFailure;
}

} // namespace

Activation::Activation(Bus &bus) : bus_(bus)
{
    // Subscribed before Start, so that signals sent while the activation is being requested are
    // not missed. The path is not known yet, so records of other connections are kept too, and
    // path_ selects among them later. The handlers receive this, so the object must stay at its
    // address while they can be called.
    bus_.Subscribe(kActiveIface, "StateChanged", &Activation::OnActiveStateChanged, this);
    bus_.Subscribe(kDeviceIface, "StateChanged", &Activation::OnDeviceStateChanged, this);
    bus_.Subscribe(kPropertiesIface, "PropertiesChanged", &Activation::OnPropertiesChanged, this);
    bus_.Subscribe(kObjectManagerIface, "InterfacesAdded", &Activation::OnInterfacesAdded, this);
}

void Activation::OnActiveStateChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                      GVariant *params, gpointer self)
{
    // g_variant_get requires a value that fits its format, so a signal of another shape is dropped
    // first.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)")))
        return;
    ActiveRecord &active = static_cast<Activation *>(self)->actives_[path];
    g_variant_get(params, "(uu)", &active.state, &active.reason);
    // Tells a state that was really reported from a record that NoteProperties created only to
    // hold devices.
    active.signalled = true;
}

void Activation::OnDeviceStateChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                      GVariant *params, gpointer self)
{
    guint32 state = 0, old = 0, reason = 0;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uuu)")))
        return;
    g_variant_get(params, "(uuu)", &state, &old, &reason);
    // The device moves on (to DISCONNECTED, UNMANAGED, gone) at once with
    // reasons of its own: only the change to FAILED says why.
    if (state == kDeviceFailed)
        static_cast<Activation *>(self)->deviceFailures_[path] = reason;
}

void Activation::OnPropertiesChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                     GVariant *params, gpointer self)
{
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    const gchar *iface = nullptr;
    GVariant *changed = nullptr;
    // iface is borrowed from params, while changed is a reference of our own that has to be
    // released below. The null skips the list of invalidated names.
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    static_cast<Activation *>(self)->NoteProperties(path, iface, changed);
    g_variant_unref(changed);
}

void Activation::OnInterfacesAdded(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                   GVariant *params, gpointer self)
{
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa{sa{sv}})")))
        return;
    const gchar *path = nullptr;
    GVariantIter *interfaces = nullptr;
    g_variant_get(params, "(&oa{sa{sv}})", &path, &interfaces);
    const gchar *iface = nullptr;
    GVariant *properties = nullptr;
    // Each turn hands over a new reference to properties, released at the end of the body; iface
    // is only borrowed.
    while (g_variant_iter_next(interfaces, "{&s@a{sv}}", &iface, &properties)) {
        static_cast<Activation *>(self)->NoteProperties(path, iface, properties);
        g_variant_unref(properties);
    }
    g_variant_iter_free(interfaces);
}

// Links connections and devices from either side: a connection lists its devices, or a device
// names its active connection. Devices are only ever added, so one that the connection drops while
// failing can still explain the failure.
void Activation::NoteProperties(const std::string &path, const char *iface, GVariant *properties)
{
    if (g_strcmp0(iface, kActiveIface) == 0) {
        VariantPtr devices(g_variant_lookup_value(properties, "Devices", G_VARIANT_TYPE("ao")));
        if (devices) {
            for (auto &device : PathsIn(devices.get()))
                actives_[path].devices.insert(std::move(device));
        }
    } else if (g_strcmp0(iface, kDeviceIface) == 0) {
        const gchar *active = nullptr;
        // "/" is the path NetworkManager gives for no object, here a device without an active
        // connection.
        if (g_variant_lookup(properties, "ActiveConnection", "&o", &active) && g_strcmp0(active, "/") != 0)
            actives_[active].devices.insert(path);
    }
}

int32_t Activation::Start(const std::string &profile)
{
    // The two "/" leave the choice of device and of specific object to NetworkManager.
    Reply reply = bus_.Call(kManagerPath, kManagerIface, "ActivateConnection",
                            g_variant_new("(ooo)", profile.c_str(), "/", "/"), "(o)", Authorisation::Interactive);
    if (!reply.ok())
        return CodeForRefusal(reply);
    const gchar *path = nullptr;
    g_variant_get(reply.value.get(), "(&o)", &path);
    // path points into the reply, so path_ takes a copy that outlives it.
    path_ = path;
    return kDialOk;
}

// False when the properties or the state in them could not be read; state is then left as it was,
// and serviceMissing tells whether the service itself is gone.
bool Activation::Refresh(uint32_t &state, bool &serviceMissing)
{
    Reply props = bus_.Properties(path_.c_str(), kActiveIface);
    serviceMissing = props.serviceMissing;
    if (!props.ok())
        return false;
    guint32 value = 0;
    if (!g_variant_lookup(props.value.get(), "State", "u", &value))
        return false;
    state = value;
    // Picks up devices that no signal has linked to this connection.
    NoteProperties(path_, kActiveIface, props.value.get());
    return true;
}

int32_t Activation::Wait(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        uint32_t state = 0;
        bool serviceMissing = false;
        bool present = Refresh(state, serviceMissing);
        // Signals sent before the reply to Refresh are queued by now: a
        // connection that failed and vanished has told us why.
        bus_.Dispatch();
        if (!present)
            return serviceMissing ? kErrServiceMissing : FailureCode();
        // Checked ahead of the deadline, so a connection found up in the last round counts as
        // success even when time has just run out.
        if (state == kActivated)
            return kDialOk;
        const ActiveRecord &seen = actives_[path_];
        // The queued signals may be newer than the state Refresh read, so a deactivation seen in
        // either one ends the wait.
        if (state == kDeactivated || (seen.signalled && seen.state == kDeactivated))
            return FailureCode();
        const auto now = Clock::now();
        if (now >= deadline) {
            // Withdraw the attempt, so that the link does not come up later
            // behind a reported failure.
            bus_.Call(kManagerPath, kManagerIface, "DeactivateConnection", g_variant_new("(o)", path_.c_str()), nullptr,
                      Authorisation::Interactive);
            // The reply to the withdrawal is not looked at: the result is a timeout either way.
            return kErrTimedOut;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The cast rounds down, so 0.4 ms left would become a wait of 0 and the loop would spin;
        // the added millisecond prevents that. With 90.6 ms left the wait is 91 ms, with 1000 ms
        // left it is 250.
        bus_.WaitFor(std::min(left + std::chrono::milliseconds(1), kRecheck));
    }
}

int32_t Activation::FailureCode() const
{
    // find rather than the index operator, which would insert a record and is not available in a
    // const method.
    const auto seen = actives_.find(path_);
    if (seen == actives_.end())
        return kErrOtherFailure;
    // A device of ours that failed says why; NetworkManager then gives the
    // active connection the reason DEVICE_DISCONNECTED, which would mislead.
    for (const auto &device : seen->second.devices) {
        const auto failure = deviceFailures_.find(device);
        // A failure without a reason is passed over, so that another device or the connection's
        // own reason can answer.
        if (failure != deviceFailures_.end() && failure->second != kDeviceReasonNone) {
            const int32_t code = CodeForDeviceReason(failure->second);
            // With device reason 7 and active reason 3 the result is 691, where the active reason
            // alone would give 629. A device reason without a number gives 619 and does not fall
            // back to the active one.
            return code != kDialOk ? code : kErrOtherFailure;
        }
    }
    if (seen->second.signalled) {
        // kDialOk is 0, so only a reason that has a number returns here; reason 6, for example,
        // gives 718.
        if (int32_t code = CodeForActiveReason(seen->second.reason))
            return code;
    }
    return kErrOtherFailure;
}

} // namespace pondial::nm
