#pragma once
// Bringing a profile up and waiting for the outcome. A failed activation can
// vanish from the bus together with its device before we read it again, so
// the state signals are recorded from before the request onwards and the
// reasons they carried decide the error number.
#include "pondial/nm/NmBus.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pondial::nm {

class Activation {
public:
    explicit Activation(Bus &bus);

    // Asks NetworkManager to activate the profile. 0 when it accepted.
    int32_t Start(const std::string &profile);
    // Waits until the connection is activated (0), has failed (its dial-up
    // error number) or the time is up (718: the attempt is then withdrawn).
    int32_t Wait(std::chrono::milliseconds timeout);
    // The active connection that Start made.
    const std::string &path() const { return path_; }

private:
    static void OnActiveStateChanged(GDBusConnection *, const gchar *, const gchar *path,
                                     const gchar *, const gchar *, GVariant *params, gpointer self);
    static void OnDeviceStateChanged(GDBusConnection *, const gchar *, const gchar *path,
                                     const gchar *, const gchar *, GVariant *params, gpointer self);
    // Reads the connection's state and devices. False when it is gone.
    bool Refresh(uint32_t &state, bool &serviceMissing);
    int32_t FailureCode() const;

    Bus &bus_;
    std::string path_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> activeSignals_; // path -> state, reason
    std::map<std::string, uint32_t> deviceReasons_;                      // path -> last reason
    std::set<std::string> devices_; // devices our connection was seen with
};

} // namespace pondial::nm
