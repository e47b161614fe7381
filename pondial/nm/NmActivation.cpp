#include "pondial/nm/NmActivation.h"

#include "pondial/DialCodes.h"
#include "pondial/nm/NmNetwork.h"

#include <algorithm>

namespace pondial::nm {
namespace {

// How often the connection's state is read again while no signal comes.
constexpr std::chrono::milliseconds kRecheck{250};

// NetworkManager's device state reasons.
constexpr uint32_t kDeviceNoSecrets = 7;
constexpr uint32_t kDevicePppStartFailed = 12;
constexpr uint32_t kDevicePppDisconnect = 13;
constexpr uint32_t kDevicePppFailed = 14;
// Its active-connection state reasons.
constexpr uint32_t kActiveDeviceDisconnected = 3;
constexpr uint32_t kActiveConnectTimeout = 6;
constexpr uint32_t kActiveNoSecrets = 9;
constexpr uint32_t kActiveLoginFailed = 10;

int32_t CodeForDeviceReason(uint32_t reason)
{
    switch (reason) {
    case kDeviceNoSecrets: return kErrAuthentication;
    case kDevicePppStartFailed: return kErrNoAnswer;
    case kDevicePppDisconnect: return kErrRemoteDisconnected;
    case kDevicePppFailed: return kErrPppNegotiation;
    default: return kDialOk;
    }
}

int32_t CodeForActiveReason(uint32_t reason)
{
    switch (reason) {
    case kActiveLoginFailed:
    case kActiveNoSecrets: return kErrAuthentication;
    case kActiveDeviceDisconnected: return kErrRemoteDisconnected;
    case kActiveConnectTimeout: return kErrTimedOut;
    default: return kDialOk;
    }
}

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
    bus_.Subscribe(kActiveIface, "StateChanged", &Activation::OnActiveStateChanged, this);
    bus_.Subscribe(kDeviceIface, "StateChanged", &Activation::OnDeviceStateChanged, this);
}

void Activation::OnActiveStateChanged(GDBusConnection *, const gchar *, const gchar *path,
                                      const gchar *, const gchar *, GVariant *params, gpointer self)
{
    guint32 state = 0, reason = 0;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)")))
        return;
    g_variant_get(params, "(uu)", &state, &reason);
    static_cast<Activation *>(self)->activeSignals_[path] = {state, reason};
}

void Activation::OnDeviceStateChanged(GDBusConnection *, const gchar *, const gchar *path,
                                      const gchar *, const gchar *, GVariant *params, gpointer self)
{
    guint32 state = 0, old = 0, reason = 0;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uuu)")))
        return;
    g_variant_get(params, "(uuu)", &state, &old, &reason);
    if (reason != 0)
        static_cast<Activation *>(self)->deviceReasons_[path] = reason;
}

int32_t Activation::Start(const std::string &profile)
{
    Reply reply = bus_.Call(kManagerPath, kManagerIface, "ActivateConnection",
                            g_variant_new("(ooo)", profile.c_str(), "/", "/"), "(o)");
    if (!reply.ok())
        return CodeForRefusal(reply);
    const gchar *path = nullptr;
    g_variant_get(reply.value.get(), "(&o)", &path);
    path_ = path;
    return kDialOk;
}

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
    GVariant *devices = g_variant_lookup_value(props.value.get(), "Devices", G_VARIANT_TYPE("ao"));
    if (devices) {
        GVariantIter iter;
        const gchar *device = nullptr;
        g_variant_iter_init(&iter, devices);
        while (g_variant_iter_next(&iter, "&o", &device))
            devices_.insert(device);
        g_variant_unref(devices);
    }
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
        if (state == kActivated)
            return kDialOk;
        auto signalled = activeSignals_.find(path_);
        if (state == kDeactivated ||
            (signalled != activeSignals_.end() && signalled->second.first == kDeactivated))
            return FailureCode();
        const auto now = Clock::now();
        if (now >= deadline) {
            // Withdraw the attempt, so that the link does not come up later
            // behind a reported failure.
            bus_.Call(kManagerPath, kManagerIface, "DeactivateConnection",
                      g_variant_new("(o)", path_.c_str()), nullptr);
            return kErrTimedOut;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        bus_.WaitFor(std::min(left + std::chrono::milliseconds(1), kRecheck));
    }
}

int32_t Activation::FailureCode() const
{
    for (const auto &[device, reason] : deviceReasons_) {
        if (!devices_.empty() && !devices_.count(device))
            continue;
        if (int32_t code = CodeForDeviceReason(reason))
            return code;
    }
    auto signalled = activeSignals_.find(path_);
    if (signalled != activeSignals_.end()) {
        if (int32_t code = CodeForActiveReason(signalled->second.second))
            return code;
    }
    return kErrOtherFailure;
}

} // namespace pondial::nm
