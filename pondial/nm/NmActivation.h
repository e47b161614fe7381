#pragma once
// Bringing a profile up and waiting for the outcome. NetworkManager removes a
// failed active connection together with its PPP device, and resets the
// device's StateReason, within milliseconds of the failure: reading them
// afterwards loses the reason. So the signals are recorded as they come, from
// before the request onwards: which devices belong to which active
// connection, the reason of each device's change to FAILED, and the active
// connections' states and reasons. Only the devices of our own active
// connection ever decide its error number.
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
    struct ActiveRecord {
        bool signalled = false; // a StateChanged signal came
        uint32_t state = 0;
        uint32_t reason = 0;
        std::set<std::string> devices; // every device it was seen with
    };

    static void OnActiveStateChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                     GVariant *params, gpointer self);
    static void OnDeviceStateChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                     GVariant *params, gpointer self);
    static void OnPropertiesChanged(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *,
                                    GVariant *params, gpointer self);
    static void OnInterfacesAdded(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                  GVariant *params, gpointer self);
    // Notes what an active connection's or a device's properties say about
    // which devices belong to which active connection.
    void NoteProperties(const std::string &path, const char *iface, GVariant *properties);

    // Reads the connection's state and devices. False when it is gone.
    bool Refresh(uint32_t &state, bool &serviceMissing);
    int32_t FailureCode() const;

    Bus &bus_;
    std::string path_;
    std::map<std::string, ActiveRecord> actives_;    // active connection path -> what was seen
    std::map<std::string, uint32_t> deviceFailures_; // device path -> reason of its last FAILED
};

} // namespace pondial::nm
