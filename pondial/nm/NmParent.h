#pragma once
// The device a PPPoE entry runs over. PPPoE needs an Ethernet-class device:
// an Ethernet device or a veth device (NetworkManager's veth device is an
// Ethernet device too). Returns 0 or a dial-up error number.
#include "pondial/nm/NmBus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pondial::nm {

// What counts when choosing among the candidates.
struct ParentCandidate {
    std::string interfaceName;
    bool veth = false;    // a veth device: a container's or a test's link, not a wire
    bool carrier = false; // a cable (or the other end) is there
    uint32_t state = 0;   // NetworkManager's device state
};

// The best candidate, or nullptr when there is none. Ties go to the first.
const ParentCandidate *ChooseParent(const std::vector<ParentCandidate> &candidates);

// The interface name of the best Ethernet-class device; empty when there is none.
int32_t FindParent(Bus &bus, std::string &interfaceName);

} // namespace pondial::nm
