// The dial-up library over NetworkManager: an entry is a connection profile
// of type pppoe whose id is the entry's name.
#include "pondial/PondialApi.h"
#include "pondial/PondialNm.h"

#include "pondial/DialCodes.h"
#include "pondial/nm/NmActivation.h"
#include "pondial/nm/NmNetwork.h"
#include "pondial/nm/NmParent.h"

#include <atomic>

using namespace pondial;
using namespace pondial::nm;

namespace {

std::atomic<uint32_t> gDialTimeoutMs{PONDIAL_DEFAULT_DIAL_TIMEOUT_MS};

// Texts reach NetworkManager as D-Bus strings, which must be UTF-8.
bool ReadText(const char *text, std::string &out)
{
    out = text ? text : "";
    return g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr);
}

// The entry's active connections; empty when it has none or on any failure.
std::vector<ActiveConnection> ActiveConnectionsOf(const char *entry)
{
    std::string id;
    if (!ReadText(entry, id))
        return {};
    Bus bus;
    std::vector<std::string> profiles;
    std::vector<ActiveConnection> active;
    if (FindPppoeProfiles(bus, id, profiles) != kDialOk || FindActiveConnections(bus, profiles, active) != kDialOk)
        return {};
    return active;
}

} // namespace

extern "C" {

uint8_t EntryIsActive(const char *entry)
{
    for (const auto &connection : ActiveConnectionsOf(entry)) {
        if (connection.state == kActivated)
            return 1;
    }
    return 0;
}

uint8_t EntryIsPresent(const char *entry)
{
    std::string id;
    if (!ReadText(entry, id))
        return 0;
    Bus bus;
    std::vector<std::string> profiles;
    return FindPppoeProfiles(bus, id, profiles) == kDialOk && !profiles.empty() ? 1 : 0;
}

int32_t CreatePPPoEEntry(const char *entry, const char *user, const char *password)
{
    PppoeProfile profile;
    if (!ReadText(entry, profile.id) || !ReadText(user, profile.user) || !ReadText(password, profile.password) ||
        profile.id.empty())
        return kErrOtherFailure; // NetworkManager would refuse such a profile
    if (!CurrentLoginName(profile.owner))
        return kErrOtherFailure; // a profile for everyone is not what was asked for
    profile.interfaceName = PppInterfaceNameFor(profile.id);
    Bus bus;
    if (int32_t code = FindParent(bus, profile.parent))
        return code;
    if (profile.parent.empty())
        return kErrNoAnswer;
    std::vector<std::string> old;
    if (int32_t code = FindPppoeProfiles(bus, profile.id, old))
        return code;
    // The new profile first, the old ones only once it stands: a refused
    // profile leaves the working entry as it was.
    std::string added;
    if (int32_t code = AddPppoeProfile(bus, profile, added))
        return code;
    for (const auto &path : old) {
        if (int32_t code = DeleteProfile(bus, path)) {
            DeleteProfile(bus, added);
            return code;
        }
    }
    return kDialOk;
}

int32_t DialUpRas(const char *entry, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    std::string id;
    if (!ReadText(entry, id))
        return kErrNoSuchEntry; // no profile can carry such a name
    Bus bus;
    std::vector<std::string> profiles;
    if (int32_t code = FindPppoeProfiles(bus, id, profiles))
        return code;
    if (profiles.empty())
        return kErrNoSuchEntry;
    Activation activation(bus);
    if (int32_t code = activation.Start(profiles.front()))
        return code;
    int32_t code = activation.Wait(std::chrono::milliseconds(gDialTimeoutMs.load()));
    if (code == kDialOk && handle)
        *handle = HandleOf(activation.path());
    return code;
}

uint32_t GetActiveEntryHandle(const char *entry)
{
    // A connection still being set up counts; one going down does not.
    uint32_t activating = 0;
    for (const auto &connection : ActiveConnectionsOf(entry)) {
        if (connection.state == kActivated)
            return HandleOf(connection.path);
        if (connection.state == kActivating && !activating)
            activating = HandleOf(connection.path);
    }
    return activating;
}

int32_t RasHangUpConnect(uint32_t handle)
{
    if (handle == 0)
        return kErrInvalidHandle;
    Bus bus;
    Reply reply = bus.Call(kManagerPath, kManagerIface, "DeactivateConnection",
                           g_variant_new("(o)", ActivePathOf(handle).c_str()), nullptr, Authorisation::Interactive);
    if (reply.ok())
        return kDialOk;
    if (reply.error == "org.freedesktop.NetworkManager.ConnectionNotActive" ||
        reply.error == "org.freedesktop.DBus.Error.UnknownObject")
        return kErrInvalidHandle;
    return CodeFor(reply, kErrOtherFailure);
}

void PondialSetDialTimeoutMs(uint32_t milliseconds)
{
    gDialTimeoutMs.store(milliseconds);
}

} // extern "C"
