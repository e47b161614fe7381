#include "pondial/nm/NmNetwork.h"

#include "pondial/DialCodes.h"

#include <charconv>
#include <limits>

namespace pondial::nm {
namespace {

constexpr uint32_t kDeviceTypeEthernet = 1;
constexpr const char *kActivePrefix = "/org/freedesktop/NetworkManager/ActiveConnection/";

// LCP echo requests every 20 s, and the link counts as dead after three
// unanswered ones: a pulled cable is noticed within a minute.
constexpr uint32_t kLcpEchoInterval = 20;
constexpr uint32_t kLcpEchoFailure = 3;

std::string StringIn(GVariant *dict, const char *key)
{
    const gchar *text = nullptr;
    if (dict && g_variant_lookup(dict, key, "&s", &text))
        return text;
    return {};
}

std::vector<std::string> PathsIn(GVariant *array)
{
    std::vector<std::string> paths;
    GVariantIter iter;
    const gchar *path = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&o", &path))
        paths.emplace_back(path);
    return paths;
}

void AddEntry(GVariantBuilder *setting, const char *key, GVariant *value)
{
    g_variant_builder_add(setting, "{sv}", key, value);
}

} // namespace

int32_t CodeFor(const Reply &reply, int32_t otherwise)
{
    return reply.serviceMissing ? kErrServiceMissing : otherwise;
}

int32_t FindPppoeProfiles(Bus &bus, const std::string &id, std::vector<std::string> &profiles)
{
    profiles.clear();
    Reply list = bus.Call(kSettingsPath, kSettingsIface, "ListConnections", nullptr, "(ao)");
    if (!list.ok())
        return CodeFor(list, kErrOtherFailure);
    VariantPtr paths(g_variant_get_child_value(list.value.get(), 0));
    for (const auto &path : PathsIn(paths.get())) {
        Reply settings = bus.Call(path.c_str(), kProfileIface, "GetSettings", nullptr, "(a{sa{sv}})");
        if (!settings.ok()) {
            if (settings.serviceMissing)
                return kErrServiceMissing;
            continue; // removed meanwhile, or not ours to read
        }
        VariantPtr all(g_variant_get_child_value(settings.value.get(), 0));
        VariantPtr connection(g_variant_lookup_value(all.get(), "connection", G_VARIANT_TYPE("a{sv}")));
        if (StringIn(connection.get(), "type") == "pppoe" && StringIn(connection.get(), "id") == id)
            profiles.push_back(path);
    }
    return kDialOk;
}

int32_t FindActiveConnections(Bus &bus, const std::vector<std::string> &profiles,
                              std::vector<ActiveConnection> &active)
{
    active.clear();
    if (profiles.empty())
        return kDialOk;
    Reply list = bus.Property(kManagerPath, kManagerIface, "ActiveConnections");
    if (!list.ok())
        return CodeFor(list, kErrOtherFailure);
    for (const auto &path : PathsIn(list.value.get())) {
        Reply props = bus.Properties(path.c_str(), kActiveIface);
        if (!props.ok()) {
            if (props.serviceMissing)
                return kErrServiceMissing;
            continue; // gone meanwhile
        }
        const gchar *profile = nullptr;
        guint32 state = 0;
        if (!g_variant_lookup(props.value.get(), "Connection", "&o", &profile) ||
            !g_variant_lookup(props.value.get(), "State", "u", &state))
            continue;
        for (const auto &wanted : profiles) {
            if (wanted == profile) {
                active.push_back({path, state});
                break;
            }
        }
    }
    return kDialOk;
}

int32_t FindFirstEthernet(Bus &bus, std::string &interfaceName)
{
    interfaceName.clear();
    Reply list = bus.Call(kManagerPath, kManagerIface, "GetDevices", nullptr, "(ao)");
    if (!list.ok())
        return CodeFor(list, kErrOtherFailure);
    VariantPtr paths(g_variant_get_child_value(list.value.get(), 0));
    for (const auto &path : PathsIn(paths.get())) {
        Reply props = bus.Properties(path.c_str(), kDeviceIface);
        if (!props.ok()) {
            if (props.serviceMissing)
                return kErrServiceMissing;
            continue;
        }
        guint32 type = 0;
        if (g_variant_lookup(props.value.get(), "DeviceType", "u", &type) &&
            type == kDeviceTypeEthernet) {
            interfaceName = StringIn(props.value.get(), "Interface");
            if (!interfaceName.empty())
                return kDialOk;
        }
    }
    return kDialOk;
}

int32_t AddPppoeProfile(Bus &bus, const PppoeProfile &profile)
{
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));

    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    gchar *uuid = g_uuid_string_random();
    AddEntry(&connection, "id", g_variant_new_string(profile.id.c_str()));
    AddEntry(&connection, "uuid", g_variant_new_string(uuid));
    AddEntry(&connection, "type", g_variant_new_string("pppoe"));
    AddEntry(&connection, "autoconnect", g_variant_new_boolean(FALSE));
    g_free(uuid);
    g_variant_builder_add(&all, "{sa{sv}}", "connection", &connection);

    GVariantBuilder pppoe;
    g_variant_builder_init(&pppoe, G_VARIANT_TYPE("a{sv}"));
    AddEntry(&pppoe, "parent", g_variant_new_string(profile.parent.c_str()));
    AddEntry(&pppoe, "username", g_variant_new_string(profile.user.c_str()));
    AddEntry(&pppoe, "password", g_variant_new_string(profile.password.c_str()));
    // Kept by NetworkManager itself, so that dialling needs no secret agent.
    AddEntry(&pppoe, "password-flags", g_variant_new_uint32(0));
    g_variant_builder_add(&all, "{sa{sv}}", "pppoe", &pppoe);

    GVariantBuilder ppp;
    g_variant_builder_init(&ppp, G_VARIANT_TYPE("a{sv}"));
    AddEntry(&ppp, "lcp-echo-interval", g_variant_new_uint32(kLcpEchoInterval));
    AddEntry(&ppp, "lcp-echo-failure", g_variant_new_uint32(kLcpEchoFailure));
    g_variant_builder_add(&all, "{sa{sv}}", "ppp", &ppp);

    GVariantBuilder wired;
    g_variant_builder_init(&wired, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sa{sv}}", "802-3-ethernet", &wired);

    Reply added = bus.Call(kSettingsPath, kSettingsIface, "AddConnection",
                           g_variant_new("(a{sa{sv}})", &all), "(o)");
    return added.ok() ? kDialOk : CodeFor(added, kErrOtherFailure);
}

int32_t DeleteProfile(Bus &bus, const std::string &profile)
{
    Reply deleted = bus.Call(profile.c_str(), kProfileIface, "Delete", nullptr, nullptr);
    return deleted.ok() ? kDialOk : CodeFor(deleted, kErrOtherFailure);
}

uint32_t HandleOf(const std::string &activePath)
{
    const std::string prefix = kActivePrefix;
    if (activePath.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char *first = activePath.data() + prefix.size();
    const char *last = activePath.data() + activePath.size();
    uint64_t number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || first == last ||
        number >= std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(number + 1);
}

std::string ActivePathOf(uint32_t handle)
{
    return kActivePrefix + std::to_string(uint64_t(handle) - 1);
}

} // namespace pondial::nm
