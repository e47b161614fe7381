// The NetworkManager build of the dial-up library against a mocked
// NetworkManager on a private system bus: what the real daemon
// (PondialRealNmTest.cpp) cannot show on a machine without kernel PPP or an
// access concentrator: links that come up, refused logins, silent
// concentrators, NetworkManager's own time-out and ours, and profiles whose
// removal NetworkManager refuses.
#include "NmMock.h"
#include "NmTestSupport.h"
#include "TestEnv.h"

#include "client/core/Pondial.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pondialtest;

namespace {

// NetworkManager's reasons, as it sends them.
constexpr uint32_t kDeviceNoSecrets = 7, kDevicePppStartFailed = 12, kDevicePppDisconnect = 13, kDevicePppFailed = 14;
// Numbered apart from the device reasons above, so a bare number means nothing until it is known
// which of the two signals carried it.
constexpr uint32_t kActiveUnknown = 1, kActiveDeviceDisconnected = 3, kActiveConnectTimeout = 6, kActiveNoSecrets = 9,
                   kActiveLoginFailed = 10;

// Reads one text from the nested settings map. A missing group, a missing key and a value of
// another type all give "<missing>", so a comparison fails with something readable instead of
// building a string from null.
std::string SettingText(GVariant *all, const char *setting, const char *key)
{
    Variant group(g_variant_lookup_value(all, setting, G_VARIANT_TYPE("a{sv}")));
    const gchar *text = nullptr;
    if (!group || !g_variant_lookup(group.get(), key, "&s", &text))
        return "<missing>";
    // "&s" borrows from the group's data; the returned string copies it before the group is
    // released.
    return text;
}

// The caller chooses what an absent key counts as, since NetworkManager leaves out properties that
// have their default value. For autoconnect that default is true, so the caller passes true and a
// profile without the key fails the check.
bool SettingFlag(GVariant *all, const char *setting, const char *key, bool otherwise)
{
    Variant group(g_variant_lookup_value(all, setting, G_VARIANT_TYPE("a{sv}")));
    // A "b" is written as a gboolean, which is wider than a bool; the address of a bool would be
    // overrun.
    gboolean value = FALSE;
    if (!group || !g_variant_lookup(group.get(), key, "b", &value))
        return otherwise;
    return value;
}

// Absent and zero look the same here, so this only suits checks that want a positive number.
uint32_t SettingNumber(GVariant *all, const char *setting, const char *key)
{
    Variant group(g_variant_lookup_value(all, setting, G_VARIANT_TYPE("a{sv}")));
    guint32 value = 0;
    if (!group || !g_variant_lookup(group.get(), key, "u", &value))
        return 0;
    return value;
}

// Gives each test a private bus with a freshly started mock, so profiles, active connections and
// call counts begin empty. The library itself is bound once for the suite and keeps its dial limit
// between tests, which is why SetUp sets that again each time.
class PondialNm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BindNmLibrary(); }

    void SetUp() override
    {
        mock_.StartNetworkManager();
        // A broken wait fails the test in seconds, not after a minute and a half.
        SetDialTimeout(20000);
    }

    // The profiles whose id and type match.
    std::vector<std::string> ProfilesOf(const std::string &id, const std::string &type)
    {
        // Both values are read back from the daemon's settings and not through the library, so the
        // result is an independent check on EntryIsPresent.
        std::vector<std::string> found;
        for (const auto &profile : mock_.Profiles()) {
            Variant settings = mock_.ProfileSettings(profile);
            if (SettingText(settings.get(), "connection", "id") == id &&
                SettingText(settings.get(), "connection", "type") == type)
                found.push_back(profile);
        }
        return found;
    }

    // A failed assertion in here leaves only this helper; the test is marked failed but runs on,
    // so later steps may fail as well.
    void CreateEntry(const std::string &entry = kEntry)
    {
        ASSERT_EQ(CreatePPPoEEntry(entry, "subscriber", kPassword), 0);
    }

    // The order matters: the bus starts after the test user is set up and is gone before that user
    // is torn down.
    testsupport::TestUser user_;
    NmMock mock_;
};

// The device type outranks everything else: the veth is activated and has carrier while the
// Ethernet card is unavailable and has none, and the card must still become the parent.
TEST_F(PondialNm, CreatesAPppoeProfileOverAnEthernetDeviceRatherThanAVeth)
{
    // The two 20s are unrelated: one is a device type, the other a device state.
    constexpr uint32_t kEthernet = 1, kVeth = 20, kUnavailable = 20, kActivated = 100;
    mock_.AddWifiDevice("wifi", "wlan0");
    // A container's link, up and with carrier, listed first.
    mock_.AddWiredDevice("container", "veth3f2a1c", kVeth, true, kActivated);
    mock_.AddWiredDevice("wired", "enp1s0", kEthernet, false, kUnavailable);
    EXPECT_EQ(EntryIsPresent(kEntry), 0);

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);

    EXPECT_EQ(EntryIsPresent(kEntry), 1);
    auto profiles = ProfilesOf(kEntry, "pppoe");
    ASSERT_EQ(profiles.size(), 1u);
    Variant settings = mock_.ProfileSettings(profiles[0]);
    EXPECT_EQ(SettingText(settings.get(), "pppoe", "username"), "subscriber");
    EXPECT_EQ(SettingText(settings.get(), "pppoe", "password"), kPassword);
    EXPECT_EQ(SettingText(settings.get(), "pppoe", "parent"), "enp1s0");
    // True stands in for a missing key, so the profile has to say "no" explicitly.
    EXPECT_FALSE(SettingFlag(settings.get(), "connection", "autoconnect", true));
    // With both above zero pppd probes the peer and ends the link after that many unanswered
    // probes. With either at zero a silent peer would leave the connection looking up, and a poll
    // for its handle would not notice.
    EXPECT_GT(SettingNumber(settings.get(), "ppp", "lcp-echo-interval"), 0u);
    EXPECT_GT(SettingNumber(settings.get(), "ppp", "lcp-echo-failure"), 0u);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
}

// The new profile is added before the old one is removed. When that removal is refused, the
// addition has to be undone, or the entry would have two profiles with different logins.
TEST_F(PondialNm, RecreationWhoseOldProfileCannotBeRemovedTakesTheNewOneBack)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    auto old = ProfilesOf(kEntry, "pppoe");
    ASSERT_EQ(old.size(), 1u);
    mock_.RefuseDelete(old[0], "org.freedesktop.NetworkManager.PermissionDenied");

    EXPECT_NE(CreatePPPoEEntry(kEntry, "new-user", "new-password"), 0);

    // Comparing whole lists of paths shows both things at once: the old profile is still there and
    // the added one is not.
    EXPECT_EQ(ProfilesOf(kEntry, "pppoe"), old);
    Variant settings = mock_.ProfileSettings(old[0]);
    EXPECT_EQ(SettingText(settings.get(), "pppoe", "username"), "subscriber");
    // Without this count the test would also pass if the creation had failed before it got as far
    // as the removal.
    EXPECT_EQ(mock_.CallsOf("Delete", old[0]), 1u); // it was tried
}

// The two queries draw the line at different states. In state 1 EntryIsActive gives 0 although
// there is a handle already; in state 2 both say yes; in states 3 and 4 both say no, even though
// the active connection is still listed by the mock.
TEST_F(PondialNm, OnlyAnActivatedConnectionIsUpButOneBeingSetUpHasAHandle)
{
    mock_.AddEthernetDevice("wired", "eth0");
    struct Case {
        uint32_t state;
        uint8_t active;
        bool handle;
    } cases[] = {
        {1, 0, true},  // activating
        {2, 1, true},  // activated
        {3, 0, false}, // deactivating
        {4, 0, false}, // deactivated
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        // A separate entry for each state, so that the active connections of earlier rounds cannot
        // answer for this one.
        const std::string name = "Entry " + std::to_string(c.state);
        CreateEntry(name);
        // at() throws when the creation left no profile, where an index into the empty list would
        // be undefined.
        auto profile = ProfilesOf(name, "pppoe").at(0);
        mock_.AddActiveConnection(profile, c.state);
        EXPECT_EQ(EntryIsActive(name), c.active);
        EXPECT_EQ(GetActiveEntryHandle(name) != 0, c.handle);
    }
}

// The handle from the dial and the one looked up later have to be equal, because a caller may hang
// up or poll with either.
TEST_F(PondialNm, DialBringsTheEntryUpAndNamesItsConnection)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    for (uint32_t delay : {0u, 100u}) { // up at once, or after a while with a signal
        SCOPED_TRACE(delay);
        mock_.SetActivation("activated", delay);
        uint32_t handle = 0;

        ASSERT_EQ(DialUpRas(kEntry, handle), 0);

        EXPECT_NE(handle, 0u);
        EXPECT_EQ(EntryIsActive(kEntry), 1);
        EXPECT_EQ(GetActiveEntryHandle(kEntry), handle);
        // The second round has to start with the entry down, so a failed hang-up ends the test
        // here.
        ASSERT_EQ(RasHangUpConnect(handle), 0);
    }
}

// Two connections are up together, so a hang-up that took the wrong one, or both, would show in
// the checks on "Other".
TEST_F(PondialNm, HangUpEndsTheConnectionTheHandleNames)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    CreateEntry("Other");
    uint32_t handle = 0, other = 0;
    ASSERT_EQ(DialUpRas(kEntry, handle), 0);
    ASSERT_EQ(DialUpRas("Other", other), 0);
    ASSERT_NE(handle, other);

    EXPECT_EQ(RasHangUpConnect(handle), 0);

    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
    EXPECT_EQ(EntryIsActive("Other"), 1);
    EXPECT_EQ(GetActiveEntryHandle("Other"), other);
    // Zero is what the lookup returns for "no connection"; hanging it up must report an error and
    // not pick some connection.
    EXPECT_NE(RasHangUpConnect(0), 0);
}

// One row of the code table. The outcome tells the mock how the activation ends: "failed",
// "failed-elsewhere" for a device not belonging to the connection, or "refused:" and the D-Bus
// error that answers the call. The two reasons go into the signals of the device and of the active
// connection.
struct DialFailure {
    // Also becomes the test's name through CaseName, so it must differ from the other rows after
    // punctuation and spaces have turned into '_': "no device" gives no_device.
    const char *what;
    std::string outcome;
    uint32_t delayMs;
    uint32_t deviceReason;
    uint32_t activeReason;
    // The expected result. A telling device reason wins over the active connection's: device 12
    // with active 3 gives 651, while active 3 alone gives 629.
    int32_t code;
};

// Googletest finds this by argument-dependent lookup; otherwise it would print the row as raw
// bytes.
void PrintTo(const DialFailure &failure, std::ostream *out)
{
    *out << failure.what;
}

class PondialNmDialFailure : public PondialNm, public ::testing::WithParamInterface<DialFailure> {};

TEST_P(PondialNmDialFailure, ReturnsTheDialUpErrorNumberAndLeavesNothingUp)
{
    const DialFailure &c = GetParam();
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    mock_.SetActivation(c.outcome, c.delayMs, c.deviceReason, c.activeReason);
    // Starts non-zero so that the check below proves the failed dial cleared it.
    uint32_t handle = 12345;

    EXPECT_EQ(DialUpRas(kEntry, handle), c.code);

    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
}

// A delay of 0 fails the connection before the library first looks at it, so
// that only the recorded signals tell why; 100 ms lets it see ACTIVATING first.
INSTANTIATE_TEST_SUITE_P(
    CodeTable, PondialNmDialFailure,
    ::testing::Values(
        DialFailure{"login refused", "failed", 0, 0, kActiveLoginFailed, 691},
        DialFailure{"login refused later", "failed", 100, 0, kActiveLoginFailed, 691},
        DialFailure{"no secrets", "failed", 0, 0, kActiveNoSecrets, 691},
        DialFailure{"device lacks secrets", "failed", 0, kDeviceNoSecrets, 0, 691},
        DialFailure{"not available", "refused:org.freedesktop.NetworkManager.ConnectionNotAvailable", 0, 0, 0, 651},
        DialFailure{"no device", "refused:org.freedesktop.NetworkManager.UnknownDevice", 0, 0, 0, 651},
        DialFailure{"no concentrator", "failed", 0, kDevicePppStartFailed, kActiveDeviceDisconnected, 651},
        DialFailure{"no concentrator later", "failed", 100, kDevicePppStartFailed, 0, 651},
        DialFailure{"peer hung up", "failed", 0, kDevicePppDisconnect, kActiveDeviceDisconnected, 629},
        DialFailure{"device went away", "failed", 0, 0, kActiveDeviceDisconnected, 629},
        DialFailure{"negotiation failed", "failed", 0, kDevicePppFailed, kActiveDeviceDisconnected, 734},
        DialFailure{"negotiation failed later", "failed", 100, kDevicePppFailed, 0, 734},
        DialFailure{"NetworkManager gave up waiting", "failed", 0, 0, kActiveConnectTimeout, 718},
        DialFailure{"unknown reason", "failed", 0, 0, kActiveUnknown, 619},
        // A device that the connection never listed is not ours to ask.
        DialFailure{"another device failed", "failed-elsewhere", 0, kDevicePppFailed, kActiveUnknown, 619},
        DialFailure{"another device failed later", "failed-elsewhere", 100, kDevicePppFailed, kActiveLoginFailed, 691},
        DialFailure{"no reason at all", "failed", 100, 0, 0, 619},
        DialFailure{"permission denied", "refused:org.freedesktop.NetworkManager.PermissionDenied", 0, 0, 0, 619}),
    [](const auto &info) { return CaseName(info.param.what); });

// The mock never reports an outcome, so only the library's own limit can end this dial. An attempt
// left behind could still come up later with nobody holding its handle, so it must be deactivated
// before the call returns.
TEST_F(PondialNm, DialWithoutOutcomeGivesUpWith718AndWithdrawsTheAttempt)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    mock_.SetActivation("never");
    // Replaces the 20 seconds from SetUp; the next test's SetUp puts them back.
    SetDialTimeout(300);
    uint32_t handle = 1;

    EXPECT_EQ(DialUpRas(kEntry, handle), 718);

    EXPECT_EQ(handle, 0u);
    // Exactly one request: none would leave the attempt running, and a second would address a
    // connection already gone.
    EXPECT_EQ(mock_.CallsOf("DeactivateConnection"), 1u);
    EXPECT_TRUE(mock_.ActiveConnections().empty());
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
}

// The active connection belongs to the profile being replaced, so it has to go down with it. The
// second dial then shows that nothing of the old connection blocks the new profile.
TEST_F(PondialNm, RecreatingAnActiveEntryTakesItDownAndItDialsAgain)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry();
    uint32_t handle = 0;
    ASSERT_EQ(DialUpRas(kEntry, handle), 0);
    ASSERT_EQ(EntryIsActive(kEntry), 1);

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "other-user", kPassword), 0);

    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
    ASSERT_EQ(ProfilesOf(kEntry, "pppoe").size(), 1u);
    EXPECT_EQ(DialUpRas(kEntry, handle), 0);
    EXPECT_EQ(EntryIsActive(kEntry), 1);
}

// Each thread works on an entry of its own while all of them look up one shared connection. A
// handle or outcome mixed up between threads shows as a wrong handle, a wrong state or a failed
// call.
TEST_F(PondialNm, EightThreadsCallAtOnce)
{
    mock_.AddEthernetDevice("wired", "eth0");
    CreateEntry("Shared");
    uint32_t shared = 0;
    ASSERT_EQ(DialUpRas("Shared", shared), 0);
    constexpr int kThreads = 8, kRounds = 3;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value: the loop changes its variable while the threads run.
        threads.emplace_back([t, shared] {
            const std::string entry = "Entry " + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                EXPECT_EQ(CreatePPPoEEntry(entry, "user" + std::to_string(t), kPassword), 0);
                EXPECT_EQ(EntryIsPresent(entry), 1);
                uint32_t handle = 0;
                EXPECT_EQ(DialUpRas(entry, handle), 0);
                EXPECT_EQ(EntryIsActive(entry), 1);
                // Both lookups run while other threads add and remove connections, so a handle
                // must stay tied to its connection and not to a place in the list.
                EXPECT_EQ(GetActiveEntryHandle(entry), handle);
                EXPECT_EQ(GetActiveEntryHandle("Shared"), shared); // a monitor's poll
                EXPECT_EQ(RasHangUpConnect(handle), 0);
                EXPECT_EQ(EntryIsActive(entry), 0);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Three creations by each thread replace one another, so one profile per entry remains and not
    // three.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ProfilesOf("Entry " + std::to_string(t), "pppoe").size(), 1u);
}

} // namespace
