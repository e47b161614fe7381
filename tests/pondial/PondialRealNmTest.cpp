// The NetworkManager build of the dial-up library against the real
// NetworkManager (RealNm.h), through the library's six operations, with
// nmcli reading back what NetworkManager keeps. This machine has no kernel
// PPP (/dev/ppp cannot be opened), so pppd fails at once and no dial comes
// up; everything before and around it is real.
#include "BusMonitor.h"
#include "NmTestSupport.h"
#include "RealNm.h"
#include "TestEnv.h"

#include "client/core/Pondial.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

using namespace pondialtest;

namespace {

// NetworkManager's states and reasons, as it signals them.
constexpr uint32_t kDeviceFailed = 120, kDeviceReasonPppFailed = 14;
constexpr uint32_t kActiveDeactivated = 4, kActiveReasonDeviceDisconnected = 3;

// A dial that lost track of its outcome fails the test in seconds instead of
// after a minute and a half.
constexpr uint32_t kBrokenDialLimitMs = 20000;

// One line of nmcli's profile list. The uuid is the key, as several profiles may share a name. The
// type is in nmcli's terse spelling: a wired profile reads "802-3-ethernet" although it is added
// as "ethernet".
struct Profile {
    std::string uuid;
    std::string type;
    std::string name;
};

// Uses the effective user, and gives an empty string when that user has no passwd entry.
std::string LoginName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "";
}

// nmcli's terse output escapes ':' and '\' with a backslash.
std::vector<std::string> TerseFields(const std::string &line)
{
    // Starting with one empty field means that the result is never empty, so front() is valid even
    // for an empty line. The text a\:b:c gives "a:b" and "c"; a lone backslash at the end is kept
    // as it is.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            fields.back() += line[++i];
        else if (line[i] == ':')
            fields.emplace_back();
        else
            fields.back() += line[i];
    }
    return fields;
}

// Runs the library against a daemon that each test starts itself with Start(), because the network
// devices differ between tests. The helpers read NetworkManager's state through nmcli, so the
// library's answers are compared with a second source.
class PondialRealNm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BindNmLibrary(); }

    void SetUp() override
    {
        std::string why;
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with nm_
        // empty.
        if (!RealNm::CanRun(why))
            GTEST_SKIP() << why;
        SetDialTimeout(kBrokenDialLimitMs);
    }

    void TearDown() override
    {
        // The log has to be fetched here, while the daemon object exists; nm_ is empty if the test
        // was skipped or failed before Start.
        if (HasFailure() && nm_)
            std::cerr << "NetworkManager's log:\n" << nm_->Log() << "\n";
    }

    // Must come before the other helpers, which use nm_ without a check. Call it once per test: a
    // second call would build the new daemon before the old one is destroyed, and references to
    // the old one would dangle.
    RealNm &Start(const std::vector<Wire> &wires = {{"veth0", true}})
    {
        nm_ = std::make_unique<RealNm>(wires);
        return *nm_;
    }

    std::vector<Profile> Profiles()
    {
        std::vector<Profile> profiles;
        std::istringstream lines(nm_->Nmcli({"-t", "-f", "UUID,TYPE,NAME", "connection", "show"}));
        for (std::string line; std::getline(lines, line);) {
            auto fields = TerseFields(line);
            // Lines that do not split into exactly the three requested fields are passed over.
            if (fields.size() == 3)
                profiles.push_back({fields[0], fields[1], fields[2]});
        }
        return profiles;
    }

    // The uuids of the profiles with that name and type.
    std::vector<std::string> ProfilesOf(const std::string &name, const std::string &type = "pppoe")
    {
        std::vector<std::string> found;
        for (const auto &profile : Profiles()) {
            if (profile.name == name && profile.type == type)
                found.push_back(profile.uuid);
        }
        return found;
    }

    // Settings of a profile, read in one go.
    std::map<std::string, std::string> Settings(const std::string &uuid, const std::vector<std::string> &names)
    {
        std::string list;
        for (const auto &name : names)
            list += (list.empty() ? "" : ",") + name;
        // With -g nmcli prints bare values without their names, so the loop below pairs lines with
        // names by position alone.
        std::istringstream lines(nm_->Nmcli({"-g", list, "connection", "show", "uuid", uuid}));
        std::map<std::string, std::string> settings;
        std::string line;
        for (const auto &name : names) {
            // When lines run out, the remaining names stay absent from the map, and looking one up
            // with [] gives an empty string.
            if (!std::getline(lines, line))
                break;
            const auto fields = TerseFields(line);
            // Handles escaped and bare colons alike. The line user\:ann is one field and becomes
            // "user:ann"; an unescaped user:ann splits in two, so the line is taken whole.
            settings[name] = fields.size() == 1 ? fields[0] : line;
        }
        return settings;
    }

    // A value nmcli did not print comes back as an empty string, not as a failure.
    std::string Setting(const std::string &uuid, const std::string &name) { return Settings(uuid, {name})[name]; }

    // The one pppoe profile of the entry; a test failure when there is not
    // exactly one.
    std::string OnlyProfile(const std::string &entry = kEntry)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. With several profiles the first is returned and the test is already
        // marked failed.
        auto profiles = ProfilesOf(entry);
        EXPECT_EQ(profiles.size(), 1u) << entry;
        return profiles.empty() ? std::string() : profiles.front();
    }

    // Matches by name alone, whatever the type, so it also catches an activation of the wrong
    // profile, which EntryIsActive need not report.
    bool AnythingActive(const std::string &name)
    {
        std::istringstream lines(nm_->Nmcli({"-t", "-f", "NAME", "connection", "show", "--active"}));
        for (std::string line; std::getline(lines, line);) {
            if (TerseFields(line).front() == name)
                return true;
        }
        return false;
    }

    // Makes profiles behind the library's back: duplicates, other types, and parents that do not
    // exist.
    void AddWithNmcli(const std::vector<std::string> &args)
    {
        std::vector<std::string> command{"connection", "add"};
        command.insert(command.end(), args.begin(), args.end());
        nm_->Nmcli(command);
    }

    // The daemon is declared after the user, so it is destroyed first, while the user's
    // environment still stands.
    testsupport::TestUser user_;
    std::unique_ptr<RealNm> nm_;
};

TEST_F(PondialRealNm, CreatesAProfileThatNetworkManagerKeeps)
{
    Start();
    EXPECT_EQ(EntryIsPresent(kEntry), 0);

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);

    const std::string uuid = OnlyProfile();
    auto settings = Settings(uuid, {"connection.type", "pppoe.username", "pppoe.parent", "connection.permissions",
                                    "connection.autoconnect", "connection.interface-name"});
    EXPECT_EQ(settings["connection.type"], "pppoe");
    EXPECT_EQ(settings["pppoe.username"], "subscriber");
    EXPECT_EQ(nm_->Password(uuid), kPassword);
    EXPECT_EQ(settings["pppoe.parent"], "veth0");
    // The profile is restricted to the user who made it, so other users of the machine do not get
    // to use it.
    EXPECT_EQ(settings["connection.permissions"], "user:" + LoginName());
    EXPECT_EQ(settings["connection.autoconnect"], "no");
    const std::string interfaceName = settings["connection.interface-name"];
    // The prefix and eight hex digits make 12 characters, within the 15 that Linux allows for an
    // interface name.
    EXPECT_TRUE(std::regex_match(interfaceName, std::regex("ppp-[0-9a-f]{8}"))) << interfaceName;
    EXPECT_EQ(EntryIsPresent(kEntry), 1);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);

    // Every entry has an interface name of its own, the same at every re-creation.
    ASSERT_EQ(CreatePPPoEEntry("Интернет Норвейн с очень длинным именем", "subscriber", kPassword), 0);
    // This entry's name is far too long for an interface name, so the name cannot be the entry's
    // own text and must still differ between entries.
    EXPECT_NE(Setting(OnlyProfile("Интернет Норвейн с очень длинным именем"), "connection.interface-name"),
              interfaceName);
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    // The profile is a new one by now, so the interface name must follow from the entry and not
    // from the profile's uuid or from chance.
    EXPECT_EQ(Setting(OnlyProfile(), "connection.interface-name"), interfaceName);
}

// Two signals describe the same failure, and only the device's one is specific. The test checks
// the returned code first and then the recorded signals, to prove that the harder case really took
// place and 734 did not come about in some simpler way.
TEST_F(PondialRealNm, DialEndsWithThePppFailureCodeThatTheDeviceReported)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    // Started before the dials, because signals are not repeated for a listener that comes late.
    BusMonitor monitor(nm.busAddress());

    for (int attempt = 0; attempt < 2; ++attempt) { // nothing of the first one is left in the way
        SCOPED_TRACE(attempt);
        uint32_t handle = 12345;
        EXPECT_EQ(DialUpRas(kEntry, handle), 734);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(EntryIsActive(kEntry), 0);
        EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
        EXPECT_FALSE(AnythingActive(kEntry));
    }

    // What NetworkManager said, as it happened: the PPP device failed with
    // PPP_FAILED, and the active connection then went down with
    // DEVICE_DISCONNECTED (which alone would read as 629).
    monitor.Sync();
    size_t deviceFailures = 0, activeDeactivations = 0;
    for (const auto &signal : monitor.Signals("org.freedesktop.NetworkManager.Device", "StateChanged")) {
        // The device signal carries new state, old state and reason, so the reason is at index 2.
        // The active connection's signal below has only state and reason, which puts its reason at
        // index 1.
        if (signal.numbers.size() == 3 && signal.numbers[0] == kDeviceFailed) {
            ++deviceFailures;
            EXPECT_EQ(signal.numbers[2], kDeviceReasonPppFailed) << signal.body;
        }
    }
    for (const auto &signal : monitor.Signals("org.freedesktop.NetworkManager.Connection.Active", "StateChanged")) {
        if (signal.numbers.size() == 2 && signal.numbers[0] == kActiveDeactivated) {
            ++activeDeactivations;
            EXPECT_EQ(signal.numbers[1], kActiveReasonDeviceDisconnected) << signal.body;
        }
    }
    // Two attempts, one failure each. The counts also keep the loops above from passing without
    // having met a single matching signal.
    EXPECT_EQ(deviceFailures, 2u);
    EXPECT_EQ(activeDeactivations, 2u);
}

// All devices fail for the same reason, so the code tells whether a dial caught its own device's
// signal. One that missed it would have only the active connection's reason left, which reads as
// 629 instead of 734.
TEST_F(PondialRealNm, DialsAtOnceFromSeveralThreadsEachGetTheirOwnDevicesReason)
{
    Start();
    constexpr int kThreads = 4, kRounds = 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string entry = "Entry " + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                // From the second round on this replaces a profile whose dial has just failed,
                // while the other threads are still dialling.
                EXPECT_EQ(CreatePPPoEEntry(entry, "user" + std::to_string(t), kPassword), 0);
                EXPECT_EQ(EntryIsPresent(entry), 1);
                uint32_t handle = 1;
                EXPECT_EQ(DialUpRas(entry, handle), 734);
                EXPECT_EQ(handle, 0u);
                EXPECT_EQ(GetActiveEntryHandle(entry), 0u);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ProfilesOf("Entry " + std::to_string(t)).size(), 1u);
}

// If the old profiles went first and the addition then failed, the user would be left with no
// entry. The result alone cannot show the order, so it is read from the calls on the bus.
TEST_F(PondialRealNm, RecreationAddsTheNewProfileBeforeRemovingTheOldOnes)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    // A second profile of the entry, as an older program or a user may leave.
    AddWithNmcli({"type", "pppoe", "con-name", kEntry, "ifname", "ppp-old", "pppoe.parent", "veth0", "pppoe.username",
                  "old-user", "connection.autoconnect", "no"});
    const auto old = ProfilesOf(kEntry);
    ASSERT_EQ(old.size(), 2u);
    // Begins after the preparation, so the first creation and nmcli's own addition are not among
    // the recorded calls.
    BusMonitor monitor(nm.busAddress());

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "new-user", "new-password"), 0);

    const std::string uuid = OnlyProfile();
    // The remaining profile must be neither of the old ones: the entry is replaced, not edited in
    // place.
    EXPECT_NE(uuid, old[0]);
    EXPECT_NE(uuid, old[1]);
    EXPECT_EQ(Setting(uuid, "pppoe.username"), "new-user");
    EXPECT_EQ(nm_->Password(uuid), "new-password");
    monitor.Sync();
    std::vector<std::string> changes;
    for (const auto &message : monitor.Messages()) {
        // Replies and signals are left out, and so are the calls that merely read; what remains
        // are the changes in the order they were sent.
        if (message.type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            (message.member == "AddConnection" || message.member == "Delete"))
            changes.push_back(message.member);
    }
    // One addition and then one removal for each of the two old profiles.
    EXPECT_EQ(changes, (std::vector<std::string>{"AddConnection", "Delete", "Delete"}));
}

// An addition that NetworkManager rejects must end the whole operation. The old profile keeps its
// login and password, and its removal is not even attempted.
TEST_F(PondialRealNm, RefusedRecreationKeepsTheEntryAsItWas)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    const std::string uuid = OnlyProfile();
    BusMonitor monitor(nm.busAddress());

    // NetworkManager refuses a profile without a user name.
    EXPECT_NE(CreatePPPoEEntry(kEntry, "", "another-password"), 0);

    EXPECT_EQ(ProfilesOf(kEntry), std::vector<std::string>{uuid});
    EXPECT_EQ(Setting(uuid, "pppoe.username"), "subscriber");
    EXPECT_EQ(nm_->Password(uuid), kPassword);
    EXPECT_EQ(EntryIsPresent(kEntry), 1);
    monitor.Sync();
    EXPECT_TRUE(monitor.Calls("Delete").empty());
    const auto adds = monitor.Calls("AddConnection");
    // Has to be fatal, as the next line takes the first element.
    ASSERT_EQ(adds.size(), 1u);
    // Proves that the refusal came from NetworkManager and not from a check in the library. Its
    // wording is only printed, not compared.
    const BusMessage refusal = monitor.ErrorFor(adds[0]);
    EXPECT_EQ(refusal.type, G_DBUS_MESSAGE_TYPE_ERROR);
    std::cout << "NetworkManager refused the profile: " << refusal.errorName << " " << refusal.body << "\n";
}

// An entry is identified by name and type together. A wired profile with the same name must not
// count as the entry, be dialled as it, or be deleted when the entry is recreated.
TEST_F(PondialRealNm, AProfileOfAnotherTypeWithTheSameNameIsLeftAlone)
{
    Start();
    AddWithNmcli({"type", "ethernet", "con-name", kEntry, "ifname", "veth0", "connection.autoconnect", "no"});
    const auto wired = ProfilesOf(kEntry, "802-3-ethernet");
    ASSERT_EQ(wired.size(), 1u);

    EXPECT_EQ(EntryIsPresent(kEntry), 0);
    uint32_t handle = 1;
    // 623 means that no such entry exists; the wired profile does not change that.
    EXPECT_EQ(DialUpRas(kEntry, handle), 623);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(DialUpRas("\xff", handle), 623); // no profile can carry such a name
    EXPECT_FALSE(AnythingActive(kEntry));

    // The first round adds the entry beside the wired profile. The second replaces it, and only
    // then does the library have something to delete and a chance to pick the wrong one.
    for (int creation = 0; creation < 2; ++creation) {
        SCOPED_TRACE(creation);
        ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
        EXPECT_EQ(ProfilesOf(kEntry, "802-3-ethernet"), wired);
        // Called for its check only: one pppoe profile, also after the second round.
        OnlyProfile();
        EXPECT_EQ(EntryIsPresent(kEntry), 1);
    }
    // With both profiles present the PPP failure code shows which was activated; a wired one would
    // not end with it.
    EXPECT_EQ(DialUpRas(kEntry, handle), 734); // the pppoe one
}

// Checks the match from both sides: another type under the right name, and the right type under
// names that differ only by case or a trailing space.
TEST_F(PondialRealNm, PresenceNeedsAPppoeProfileWithExactlyThatName)
{
    Start();
    for (const char *name : {"Norvane", "Интернет Норвейн"}) {
        AddWithNmcli({"type", "pppoe", "con-name", name, "ifname", "ppp-x", "pppoe.parent", "veth0", "pppoe.username",
                      "u", "connection.autoconnect", "no"});
    }
    AddWithNmcli({"type", "ethernet", "con-name", "Wired Inet", "ifname", "veth0", "connection.autoconnect", "no"});
    struct Case {
        std::string name;
        uint8_t present;
    } cases[] = {
        {"Wired Inet", 0},       // another type
        {"Norvane", 1},          //
        {"norvane", 0},          // names are compared exactly
        {"Norvane ", 0},         //
        {"Интернет Норвейн", 1}, // UTF-8 names
        {"", 0},                 //
        {"\xff", 0},             // not UTF-8: no profile can carry it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryIsPresent(c.name), c.present);
    }
}

// An empty name and text that is not UTF-8 must give an error and not a crash or a shortened name.
// D-Bus strings have to be valid UTF-8, so such text cannot be sent as it is.
TEST_F(PondialRealNm, CreationRefusesNamesNetworkManagerCannotHold)
{
    Start();
    const auto before = Profiles().size();
    for (const std::string &name : {std::string(), std::string("bad\xff\xfe")}) {
        SCOPED_TRACE(name);
        EXPECT_NE(CreatePPPoEEntry(name, "subscriber", kPassword), 0);
    }
    // The user name goes into the same message, so it has to pass the same test.
    EXPECT_NE(CreatePPPoEEntry(kEntry, "user\xff", kPassword), 0);
    // Counts profiles of all types and names, so one stored under an altered name would show as
    // well.
    EXPECT_EQ(Profiles().size(), before);
}

// The order of the wires matters: it is the order NetworkManager lists them in, and it decides
// between equals.
struct ParentCase {
    const char *what;
    std::vector<Wire> wires;
    // Interface name of the wire that should carry the connection.
    std::string parent;
};

void PrintTo(const ParentCase &c, std::ostream *out)
{
    *out << c.what;
}

} // namespace

namespace pondialtest {
// Stands outside the unnamed namespace so that googletest finds it by argument-dependent lookup
// when the device lists below differ.
void PrintTo(const NmDevice &d, std::ostream *out)
{
    *out << d.interfaceName << " type " << d.type << " state " << d.state << (d.carrier ? " carrier" : "");
}
} // namespace pondialtest

namespace {

// Takes over the fixture's helpers and adds the parameter, so the plain tests above are not
// repeated for each case.
class PondialRealNmParent : public PondialRealNm, public ::testing::WithParamInterface<ParentCase> {};

// Each wire's unmanaged other end ("p-" + name) is listed before it and has
// carrier as soon as the wire has: it must never be taken.
TEST_P(PondialRealNmParent, TakesAnEthernetClassDeviceWithCarrierThenOneThatIsAvailable)
{
    const ParentCase &c = GetParam();
    RealNm &nm = Start(c.wires);
    // The devices as the case means them: in NetworkManager's order each
    // wire's other end, with the same carrier, then the wire; the wires in
    // the order given.
    std::vector<NmDevice> expected;
    for (const auto &wire : c.wires) {
        // Type 20 is veth and state 10 unmanaged. A wire itself is in state 30, disconnected but
        // ready, when it has carrier, and in 20, unavailable, when not. For veth0 without and
        // veth1 with a cable the states are 10, 20, 10, 30.
        expected.push_back({"p-" + wire.name, 20, 10, wire.carrier});
        expected.push_back({wire.name, 20, wire.carrier ? 30u : 20u, wire.carrier});
    }
    std::vector<NmDevice> listed;
    for (const auto &device : nm.Devices()) {
        // The loopback device exists everywhere and is no part of the case.
        if (device.interfaceName != "lo")
            listed.push_back(device);
    }
    // A precondition and therefore fatal: if the devices came in another order or state, the
    // expected parent would prove nothing.
    ASSERT_EQ(listed, expected);

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);

    EXPECT_EQ(Setting(OnlyProfile(), "pppoe.parent"), c.parent);
}

// The second case lets carrier beat order, the third lets order decide between equals, and the
// last shows that a missing cable does not prevent creation: the first wire is taken.
INSTANTIATE_TEST_SUITE_P(
    Devices, PondialRealNmParent,
    ::testing::Values(ParentCase{"one wire", {{"veth0", true}}, "veth0"},
                      ParentCase{"the first wire has no cable", {{"veth0", false}, {"veth1", true}}, "veth1"},
                      ParentCase{"both with cables", {{"veth0", true}, {"veth1", true}}, "veth0"},
                      ParentCase{"no cable anywhere", {{"veth0", false}, {"veth1", false}}, "veth0"}),
    [](const auto &info) { return CaseName(info.param.what); });

// With no device to serve as parent, creation must stop before it touches the existing profile.
// That profile names a card that does not exist either, which is no reason to drop it.
TEST_F(PondialRealNm, WithoutAnEthernetClassDeviceCreationFailsAndKeepsTheEntry)
{
    Start({});
    AddWithNmcli({"type", "pppoe", "con-name", kEntry, "ifname", "ppp-old", "pppoe.parent", "eth7", "pppoe.username",
                  "old-user", "connection.autoconnect", "no"});
    const auto old = ProfilesOf(kEntry);
    ASSERT_EQ(old.size(), 1u);

    // The same code that a dial gives when its device is missing.
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 651);

    EXPECT_EQ(ProfilesOf(kEntry), old);
    EXPECT_EQ(Setting(old[0], "pppoe.username"), "old-user");
}

// Nothing checks the card before the dial: the library asks for the activation, and
// NetworkManager's refusal is what becomes 651. The recorded call and its error confirm that path.
TEST_F(PondialRealNm, DialOverACardThatIsGoneIs651)
{
    RealNm &nm = Start({});
    // The entry's card was taken out since the entry was made.
    AddWithNmcli({"type", "pppoe", "con-name", kEntry, "ifname", "ppp-old", "pppoe.parent", "eth7", "pppoe.username",
                  "subscriber", "connection.autoconnect", "no"});
    BusMonitor monitor(nm.busAddress());
    uint32_t handle = 1;

    EXPECT_EQ(DialUpRas(kEntry, handle), 651);

    EXPECT_EQ(handle, 0u);
    monitor.Sync();
    const auto activations = monitor.Calls("ActivateConnection");
    // Fatal because the element is used next; it also shows that a refused activation is not tried
    // again.
    ASSERT_EQ(activations.size(), 1u);
    const BusMessage refusal = monitor.ErrorFor(activations[0]);
    EXPECT_EQ(refusal.errorName, "org.freedesktop.NetworkManager.UnknownDevice");
    std::cout << "NetworkManager refused the activation: " << refusal.errorName << " " << refusal.body << "\n";
}

// 6 stands for an invalid handle. Three ways to get there: no handle at all, the lookup of an
// entry that is not up, and a number no connection has.
TEST_F(PondialRealNm, HangingUpWhatIsNotThereIs6)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    BusMonitor monitor(nm.busAddress());

    EXPECT_EQ(RasHangUpConnect(0), 6);
    // The entry exists but was never dialled, so the lookup gives 0 and this is the first case
    // again, reached the way a client would.
    EXPECT_EQ(RasHangUpConnect(GetActiveEntryHandle(kEntry)), 6);
    EXPECT_EQ(RasHangUpConnect(4000), 6);

    monitor.Sync();
    const auto hangUps = monitor.Calls("DeactivateConnection");
    // Of the three hang-ups only the one for 4000 reaches NetworkManager.
    ASSERT_EQ(hangUps.size(), 1u); // handle 0 asks nothing
    const BusMessage refusal = monitor.ErrorFor(hangUps[0]);
    EXPECT_EQ(refusal.type, G_DBUS_MESSAGE_TYPE_ERROR);
    std::cout << "NetworkManager refused the hang-up: " << refusal.errorName << " " << refusal.body << "\n";
}

// What every operation returns when NetworkManager cannot be reached.
void ExpectServiceMissing()
{
    // The three queries have no way to report an error, so an unreachable service looks like an
    // absent entry. The operations that return a code say 711.
    EXPECT_EQ(EntryIsPresent(kEntry), 0);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 711);
    uint32_t handle = 1;
    EXPECT_EQ(DialUpRas(kEntry, handle), 711);
    EXPECT_EQ(handle, 0u);
    // Non-zero on purpose: handle 0 is answered without asking NetworkManager, so it would not
    // test the connection to it.
    EXPECT_EQ(RasHangUpConnect(5), 711);
}

// The entry is created while the daemon still runs, so the zeros that follow come from the missing
// service and not from a missing profile. The bus stays up here; the next test takes that away
// too.
TEST_F(PondialRealNm, WithNetworkManagerStoppedEveryCallFailsWith711)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    nm.StopNetworkManager();
    ExpectServiceMissing();
}

// The library has already used this bus for the creation, so it must also cope with a connection
// that breaks, not just with one that cannot be opened.
TEST_F(PondialRealNm, WithoutASystemBusEveryCallFailsWith711)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    nm.StopBus();
    ExpectServiceMissing();
}

// Without this flag on the message the authorisation service may not put a question to the user,
// and a call that needs one is simply refused. The flag belongs to each single message, so all
// four changing calls are checked.
TEST_F(PondialRealNm, CallsThatNeedAuthorisationMayAskTheUser)
{
    RealNm &nm = Start();
    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0);
    // Started after the first creation, so the one below accounts for the only addition and the
    // only deletion recorded.
    BusMonitor monitor(nm.busAddress());

    ASSERT_EQ(CreatePPPoEEntry(kEntry, "subscriber", kPassword), 0); // adds one, deletes one
    uint32_t handle = 0;
    EXPECT_EQ(DialUpRas(kEntry, handle), 734);
    // Needed for the last member of the list: the failed dial ends by itself and sends no
    // DeactivateConnection.
    EXPECT_EQ(RasHangUpConnect(4000), 6);

    monitor.Sync();
    for (const char *member : {"AddConnection", "Delete", "ActivateConnection", "DeactivateConnection"}) {
        SCOPED_TRACE(member);
        const auto calls = monitor.Calls(member);
        // Exactly one call of each kind, so the flags looked at are those of the library's own
        // call and none goes unchecked.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].flags & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION);
    }
}

// Leads the library through success, a failed dial, a replacement, a refusal by NetworkManager, an
// invalid name and a stopped service, since error paths are where a message might quote the
// settings. Results are ignored; only the output counts.
TEST_F(PondialRealNm, ThePasswordIsNeverPrinted)
{
    RealNm &nm = Start();
    std::string output = Captured([&] {
        uint32_t handle = 0;
        CreatePPPoEEntry(kEntry, "subscriber", kPassword);
        DialUpRas(kEntry, handle);
        CreatePPPoEEntry(kEntry, "subscriber", kPassword);
        CreatePPPoEEntry(kEntry, "", kPassword);
        CreatePPPoEEntry("bad\xff", "subscriber", kPassword);
        // Stopped inside the captured body, so that the last creation fails for want of the
        // service while output is still being collected.
        nm.StopNetworkManager();
        CreatePPPoEEntry(kEntry, "subscriber", kPassword);
    });
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
}

} // namespace
