#include "pondial/nm/NmParent.h"

#include "pondial/DialCodes.h"
#include "pondial/nm/NmNetwork.h"

#include <tuple>

namespace pondial::nm {
namespace {

constexpr uint32_t kDeviceTypeEthernet = 1;
constexpr uint32_t kDeviceTypeVeth = 20;

// NetworkManager's device states.
constexpr uint32_t kDeviceUnmanaged = 10;
constexpr uint32_t kDeviceDisconnected = 30; // from here on a connection may start

// Compared in order, larger first: an Ethernet device before a veth device
// (on a desktop those belong to containers), then one with carrier, then one
// NetworkManager could activate a connection on now, then one it manages.
auto Rank(const ParentCandidate &candidate)
{
    return std::make_tuple(!candidate.veth, candidate.carrier, candidate.state >= kDeviceDisconnected,
                           candidate.state > kDeviceUnmanaged);
}

bool FlagIn(GVariant *dict, const char *key)
{
    gboolean value = FALSE;
    return dict && g_variant_lookup(dict, key, "b", &value) && value;
}

} // namespace

const ParentCandidate *ChooseParent(const std::vector<ParentCandidate> &candidates)
{
    const ParentCandidate *best = nullptr;
    for (const auto &candidate : candidates) {
        if (!best || Rank(candidate) > Rank(*best))
            best = &candidate;
    }
    return best;
}

int32_t FindParent(Bus &bus, std::string &interfaceName)
{
    interfaceName.clear();
    Reply list = bus.Call(kManagerPath, kManagerIface, "GetDevices", nullptr, "(ao)");
    if (!list.ok())
        return CodeFor(list, kErrOtherFailure);
    std::vector<ParentCandidate> candidates;
    VariantPtr paths(g_variant_get_child_value(list.value.get(), 0));
    for (const auto &path : PathsIn(paths.get())) {
        Reply device = bus.Properties(path.c_str(), kDeviceIface);
        if (!device.ok()) {
            if (device.serviceMissing)
                return kErrServiceMissing;
            continue; // gone meanwhile
        }
        guint32 type = 0;
        ParentCandidate candidate;
        if (!g_variant_lookup(device.value.get(), "DeviceType", "u", &type) ||
            (type != kDeviceTypeEthernet && type != kDeviceTypeVeth))
            continue;
        candidate.interfaceName = StringIn(device.value.get(), "Interface");
        if (candidate.interfaceName.empty())
            continue;
        candidate.veth = type == kDeviceTypeVeth;
        g_variant_lookup(device.value.get(), "State", "u", &candidate.state);
        Reply wired = bus.Properties(path.c_str(), kWiredIface);
        if (wired.serviceMissing)
            return kErrServiceMissing;
        candidate.carrier = FlagIn(wired.value.get(), "Carrier");
        candidates.push_back(std::move(candidate));
    }
    if (const ParentCandidate *best = ChooseParent(candidates))
        interfaceName = best->interfaceName;
    return kDialOk;
}

} // namespace pondial::nm
