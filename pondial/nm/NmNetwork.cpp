/*
 * Translates between dial-up entries and NetworkManager's objects: it finds, adds and deletes
 * pppoe profiles over a Bus and maps active connections to numeric handles. FindPppoeProfiles
 * turns an entry's id into profile paths, and FindActiveConnections takes such paths to find what
 * is running on them. Failed bus calls become error numbers, except that a single object that
 * cannot be read during a listing is skipped unless the service itself is missing. Nothing is
 * cached, so a listing may be stale by the time it is used.
 */
#include "pondial/nm/NmNetwork.h"

#include "pondial/DialCodes.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace pondial::nm {
namespace {

// HandleOf strips this prefix and ActivePathOf puts it back, so both must keep using the same one.
constexpr const char *kActivePrefix = "/org/freedesktop/NetworkManager/ActiveConnection/";

// LCP echo requests every 20 s, and the link counts as dead after three
// unanswered ones: a pulled cable is noticed within a minute.
constexpr uint32_t kLcpEchoInterval = 20;
constexpr uint32_t kLcpEchoFailure = 3;

// Where CurrentLoginName stops growing its buffer: from 16384 bytes, six doublings reach this 1
// MiB, which is still tried once.
constexpr size_t kLargestPasswdEntry = 1 << 20;

// The "v" boxes the value and takes over its floating reference, so callers pass a fresh
// g_variant_new_* result and never release it.
void AddEntry(GVariantBuilder *setting, const char *key, GVariant *value)
{
    g_variant_builder_add(setting, "{sv}", key, value);
}

} // namespace

int32_t CodeFor(const Reply &reply, int32_t otherwise)
{
    return reply.serviceMissing ? kErrServiceMissing : otherwise;
}

// Several profiles may share an id, so all matches are returned; finding none is still kDialOk
// with an empty list. On an error part-way, profiles may hold the matches found so far.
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
        // A profile without a "connection" section leaves connection null; StringIn then gives an
        // empty type, which does not match.
        if (StringIn(connection.get(), "type") == "pppoe" && StringIn(connection.get(), "id") == id)
            profiles.push_back(path);
    }
    return kDialOk;
}

int32_t FindActiveConnections(Bus &bus, const std::vector<std::string> &profiles, std::vector<ActiveConnection> &active)
{
    active.clear();
    if (profiles.empty())
        return kDialOk;
    // Property has already unboxed the value, so it is the path array itself, with no tuple to
    // open as with ListConnections.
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
                // Stopping at the first match lists an active connection once even if profiles
                // holds duplicates.
                break;
            }
        }
    }
    return kDialOk;
}

int32_t AddPppoeProfile(Bus &bus, const PppoeProfile &profile, std::string &added)
{
    added.clear();
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));

    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    gchar *uuid = g_uuid_string_random();
    AddEntry(&connection, "id", g_variant_new_string(profile.id.c_str()));
    AddEntry(&connection, "uuid", g_variant_new_string(uuid));
    AddEntry(&connection, "type", g_variant_new_string("pppoe"));
    // The profile comes up only when it is activated explicitly.
    AddEntry(&connection, "autoconnect", g_variant_new_boolean(FALSE));
    // Without an interface name of its own NetworkManager refuses to
    // activate a pppoe profile.
    AddEntry(&connection, "interface-name", g_variant_new_string(profile.interfaceName.c_str()));
    // The subscriber's own profile: other local users neither see it (nor its
    // password) nor dial it, and creating it needs only the right to change
    // one's own connections.
    const std::string owner = "user:" + profile.owner;
    const gchar *permissions[] = {owner.c_str()};
    AddEntry(&connection, "permissions", g_variant_new_strv(permissions, 1));
    g_free(uuid);
    // Adding a builder as "a{sv}" ends it and consumes its contents, so connection needs no
    // clean-up and must not be used again.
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
    // This section is sent empty, which works because the builder was given its full type: an
    // empty array has no entries to infer it from.
    g_variant_builder_init(&wired, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sa{sv}}", "802-3-ethernet", &wired);

    Reply reply = bus.Call(kSettingsPath, kSettingsIface, "AddConnection", g_variant_new("(a{sa{sv}})", &all), "(o)",
                           Authorisation::Interactive);
    if (!reply.ok())
        return CodeFor(reply, kErrOtherFailure);
    const gchar *path = nullptr;
    g_variant_get(reply.value.get(), "(&o)", &path);
    // path points into the reply, so it is copied before the reply is released.
    added = path;
    return kDialOk;
}

int32_t DeleteProfile(Bus &bus, const std::string &profile)
{
    Reply deleted = bus.Call(profile.c_str(), kProfileIface, "Delete", nullptr, nullptr, Authorisation::Interactive);
    return deleted.ok() ? kDialOk : CodeFor(deleted, kErrOtherFailure);
}

// Four characters of prefix and eight digits make 12. Changing the prefix, the hash or the length
// would give existing entries a different interface name.
std::string PppInterfaceNameFor(const std::string &id)
{
    gchar *digest =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(id.data()), id.size());
    std::string name = "ppp-" + std::string(digest, 8);
    g_free(digest);
    return name;
}

bool CurrentLoginName(std::string &login)
{
    login.clear();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no fixed limit; 16384 is then the starting size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < kLargestPasswdEntry)
        buffer.resize(buffer.size() * 2);
    // found is null both when the user has no entry and when the lookup failed; either way login
    // stays empty.
    if (!found || !found->pw_name || !*found->pw_name)
        return false;
    login = found->pw_name;
    return true;
}

// A path ending in /0 gives 1 and one ending in /41 gives 42. A foreign prefix, no digits, or
// anything after the digits gives 0. 4294967295 is refused as well, because adding one would wrap
// it to 0, the value for no connection; 4294967294 is the largest number accepted.
uint32_t HandleOf(const std::string &activePath)
{
    const std::string prefix = kActivePrefix;
    // A path shorter than the prefix compares unequal too, so the pointers below stay inside the
    // string.
    if (activePath.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char *first = activePath.data() + prefix.size();
    const char *last = activePath.data() + activePath.size();
    uint64_t number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || first == last || number >= std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(number + 1);
}

// The inverse of HandleOf: 42 gives a path ending in /41. handle must not be 0, as the 64-bit
// subtraction would wrap to 18446744073709551615, a number HandleOf itself rejects.
std::string ActivePathOf(uint32_t handle)
{
    return kActivePrefix + std::to_string(uint64_t(handle) - 1);
}

} // namespace pondial::nm
