#pragma once
// What the library asks of NetworkManager: its pppoe profiles, their active
// connections and the Ethernet devices. Every function returns 0 or a dial-up
// error number (711 when NetworkManager is not there).
#include "pondial/nm/NmBus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pondial::nm {

// NetworkManager's active-connection states.
constexpr uint32_t kActivating = 1;
constexpr uint32_t kActivated = 2;
constexpr uint32_t kDeactivated = 4;

// The error number for a call that failed: 711 when the service is missing,
// otherwise `otherwise`.
int32_t CodeFor(const Reply &reply, int32_t otherwise);

// Paths of the profiles of type pppoe whose id is `id`, in NetworkManager's order.
int32_t FindPppoeProfiles(Bus &bus, const std::string &id, std::vector<std::string> &profiles);

struct ActiveConnection {
    std::string path;
    uint32_t state = 0;
};
// The active connections of these profiles.
int32_t FindActiveConnections(Bus &bus, const std::vector<std::string> &profiles,
                              std::vector<ActiveConnection> &active);

struct PppoeProfile {
    std::string id;
    std::string user;
    std::string password;
    std::string parent;        // the Ethernet-class interface PPPoE runs over
    std::string interfaceName; // the PPP interface's own name
    std::string owner;         // the login name of the only user who may use it
};
// Adds the profile; `added` names it then.
int32_t AddPppoeProfile(Bus &bus, const PppoeProfile &profile, std::string &added);
int32_t DeleteProfile(Bus &bus, const std::string &profile);

// The PPP interface name of an entry: "ppp-" and eight hexadecimal digits
// taken from the entry's name, so that it is the same at every re-creation,
// differs between entries and fits the kernel's 15 characters whatever
// the name's length and script.
std::string PppInterfaceNameFor(const std::string &id);

// The login name of the user this process runs as; false when it has none.
bool CurrentLoginName(std::string &login);

// A handle is the number at the end of the active connection's object path,
// plus one: NetworkManager may number from 0, and 0 means "no connection".
uint32_t HandleOf(const std::string &activePath);
std::string ActivePathOf(uint32_t handle);

} // namespace pondial::nm
