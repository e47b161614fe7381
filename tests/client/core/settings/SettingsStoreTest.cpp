// The settings store's hive part, run in the test's own process against a
// real hive and protection key in a temporary home. The configuration file
// part needs an install folder of its own: see SettingsInstallTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HiveTestSupport.h"
#include "SettingsTestSupport.h"
#include "TestEnv.h"
#include "client/core/Auxiliary.h"
#include "client/core/ProviderDefaults.h"
#include "client/core/SettingsProc.h"
#include "client/core/Startup.h"
#include "platform/DataProtection.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using platform::Hive;
using settingstest::HexOf;
using settingstest::Stored;
using settingstest::StoredValues;
using settingstest::StoreSubscriber;
using settingstest::Subscriber;

namespace {

// Spelled out here, so these tests depend on the client using exactly this key. If it looked
// elsewhere, SettingsExist would not see the Login written below.
constexpr const char *kKey = "Software\\BalvixClient";

std::string Repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Builds the "type|hex" form that Stored returns, with the number's low byte first: Dword(1) is
// "4|01000000".
std::string Dword(uint32_t n)
{
    return "4|" + HexOf(platform::EncodeDword(n));
}
// The bytes are stored without a terminating zero: Text("user") is "1|75736572".
std::string Text(const std::string &text)
{
    return "1|" + HexOf(text);
}

// Creates the hive and the key when they are missing. Callers use the result as a temporary, so it
// is destroyed at the end of their statement, before the operation under test opens the hive
// itself.
std::unique_ptr<Hive> OpenKey()
{
    auto hive = Hive::Open(Hive::Mode::CreateIfMissing);
    hive->OpenKey(kKey, true);
    return hive;
}

// The password as stored: protected, and the protection opens it.
std::optional<std::string> StoredPassword()
{
    auto value = Hive::Open(Hive::Mode::ExistingOnly)->ReadValue(kKey, "Password");
    // A password kept in text form gives nullopt here, so comparing with a plain string also
    // proves that the stored value is binary.
    if (!value || value->type != platform::REG_BINARY)
        return std::nullopt;
    return platform::FileProtection().Unprotect(value->data).Plain;
}

// Covers the fields a reset sets. IisWeb, PrivateWeb and EntryName are left to the caller, because
// a reset keeps whatever the record held in them.
void ExpectDefaults(const TSettings &S)
{
    EXPECT_EQ(S.Login, "user");
    EXPECT_EQ(S.Password, kPlaceholderPassword);
    EXPECT_TRUE(S.Autorun);
    EXPECT_TRUE(S.HashPassword);
    EXPECT_EQ(S.AccountPeriodUpdate, 2);
    EXPECT_TRUE(S.Autodial);
    EXPECT_TRUE(S.Autoupdate);
    // The record counts servers from 1, the default table from 0.
    EXPECT_EQ(S.Servers[1], kDefaultServers[0]);
    EXPECT_EQ(S.Servers[2], kDefaultServers[1]);
    EXPECT_EQ(S.Servers[3], kDefaultServers[2]);
}

// A field added to TSettings has to be added here too, or the tests that compare whole records
// will not notice when it is lost.
void ExpectSame(const TSettings &actual, const TSettings &expected)
{
    EXPECT_EQ(actual.Login, expected.Login);
    EXPECT_EQ(actual.Password, expected.Password);
    EXPECT_EQ(actual.Autorun, expected.Autorun);
    EXPECT_EQ(actual.HashPassword, expected.HashPassword);
    EXPECT_EQ(actual.AccountPeriodUpdate, expected.AccountPeriodUpdate);
    EXPECT_EQ(actual.Autodial, expected.Autodial);
    EXPECT_EQ(actual.Autoupdate, expected.Autoupdate);
    EXPECT_EQ(actual.Servers, expected.Servers);
    EXPECT_EQ(actual.IisWeb, expected.IisWeb);
    EXPECT_EQ(actual.PrivateWeb, expected.PrivateWeb);
    EXPECT_EQ(actual.EntryName, expected.EntryName);
    EXPECT_EQ(actual.PasswordUnreadable, expected.PasswordUnreadable);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body. With a configuration file
    // present, the web addresses and the entry name would be filled from it, and the comparisons
    // below would fail for a reason unrelated to the hive.
    void SetUp() override
    {
        // LoadSettings reads the configuration file beside this program.
        ASSERT_FALSE(fs::exists(fs::path(ExeDir()) / "unchanged.ini"))
            << "these tests expect no configuration file beside them";
    }
    // Tests that loop over cases declare a further TestUser inside the loop. While that one lives,
    // the default paths lead to its empty home, so no case sees what another stored.
    testsupport::TestUser user_;
};

TEST_F(SettingsStoreTest, AFirstRunStoresExactlyTheDefaults)
{
    EXPECT_FALSE(SettingsExist());

    TSettings S;
    // Filled beforehand to show that a reset leaves these three alone while it replaces the
    // servers.
    S.IisWeb = "kept";
    S.PrivateWeb = "kept too";
    S.EntryName = "kept as well";
    ResetSettings(S, platform::FileProtection());
    ExpectDefaults(S);
    EXPECT_EQ(S.IisWeb, "kept");
    EXPECT_EQ(S.PrivateWeb, "kept too");
    EXPECT_EQ(S.EntryName, "kept as well");

    EXPECT_TRUE(SettingsExist());
    auto values = StoredValues();
    // Fatal, because the next lines index into the list.
    ASSERT_EQ(values.size(), 8u);
    // The 21 characters are the 11 of "Password|3|" and ten hex digits, which are the first five
    // bytes of the blob.
    ASSERT_EQ(values[1].substr(0, 21), "Password|3|4256585001") << "BVXP, version 1";
    // The parts add up to 41 bytes, or 82 hex digits; with the 11 characters in front the row is
    // 93 long.
    EXPECT_EQ(values[1].size(), std::string("Password|3|").size() + 2 * (5 + 12 + 8 + 16));
    // The blob is cut from its row so that the list can be compared as fixed text. StoredPassword
    // checks its content below.
    values[1] = "Password";
    // Rows come in the order they were first written, so this also pins the order of the writes.
    // UID is created empty, not left out.
    EXPECT_EQ(values, (std::vector<std::string>{
                          "Login|1|75736572",
                          "Password",
                          "Autorun|4|01000000",
                          "hash|4|01000000",
                          "AccountPeriodUpdate|4|02000000",
                          "Autodial|4|01000000",
                          "Autoupdate|4|01000000",
                          "UID|1|",
                      }));
    EXPECT_EQ(StoredPassword(), kPlaceholderPassword);
    // The entry is wanted from now on, but only AutorunOn makes it.
    EXPECT_FALSE(fs::exists(user_.configHome() / "autostart"));
}

// The check asks whether a Login value is present under the client's own key and ignores its type
// and content. An empty or numeric Login therefore counts, and the name matches in any case.
TEST_F(SettingsStoreTest, SettingsExistWhenLoginIsStoredOfAnyType)
{
    struct Case {
        const char *what;
        std::function<void(Hive &)> store;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"empty key", [](Hive &) {}, false},
        {"other values only", [](Hive &h) { h.WriteValue(kKey, "UID", platform::REG_SZ, "777"); }, false},
        {"Login as text", [](Hive &h) { h.WriteValue(kKey, "Login", platform::REG_SZ, "alice"); }, true},
        {"Login empty", [](Hive &h) { h.WriteValue(kKey, "Login", platform::REG_SZ, ""); }, true},
        {"Login as number", [](Hive &h) { h.WriteValue(kKey, "Login", platform::REG_DWORD, "\1\0\0\0"); }, true},
        {"LOGIN", [](Hive &h) { h.WriteValue(kKey, "LOGIN", platform::REG_SZ, "alice"); }, true},
        {"Login of another key",
         [](Hive &h) {
             h.OpenKey("Software\\Other", true);
             h.WriteValue("Software\\Other", "Login", platform::REG_SZ, "alice");
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A home for each case: a Login left from an earlier one would make every later case
        // exist.
        testsupport::TestUser user;
        c.store(*OpenKey());
        EXPECT_EQ(SettingsExist(), c.exists);
    }
}

TEST_F(SettingsStoreTest, SavedSettingsLoadBackAndLeaveUidAndVersionAlone)
{
    // Stored before the settings, so these two rows lead the listing and SaveSettings must neither
    // rewrite nor move them.
    SaveUID("777");
    SaveVersion("1.0.2");
    TSettings saved = Subscriber();
    // A negative period checks the sign both ways: -1 is stored as FFFFFFFF and has to load as -1
    // again.
    saved.AccountPeriodUpdate = -1;
    SaveSettings(saved, platform::FileProtection());
    // The password row is built from the stored value itself, so it proves just the type and the
    // place in the order. SaveSettings writes Autodial before AccountPeriodUpdate, while
    // ResetSettings does it the other way round.
    EXPECT_EQ(StoredValues(), (std::vector<std::string>{
                                  "UID|1|373737",
                                  "Version|1|312E302E32",
                                  "Login|1|616C696365",
                                  "Password|3|" + Stored("Password").substr(2),
                                  "Autorun|4|00000000",
                                  "hash|4|00000000",
                                  "Autodial|4|00000000",
                                  "AccountPeriodUpdate|4|FFFFFFFF",
                                  "Autoupdate|4|00000000",
                              }));
    EXPECT_EQ(StoredPassword(), "s3cret");

    TSettings loaded;
    LoadSettings(loaded, ExeDir(), platform::FileProtection());
    // The comparison includes the file-held fields. It therefore needs Subscriber to leave them as
    // a fresh record has them, since there is no configuration file to fill them.
    ExpectSame(loaded, saved);
    EXPECT_EQ(LoadUID(), "777");
}

// Starting from a complete stored set unlike the defaults, one change, then
// LoadSettings: either the record gets what is stored, or the whole set falls
// back to the defaults, in the record and in the hive.
TEST_F(SettingsStoreTest, LoadFallsBackToTheDefaultsOnAnyValueItCannotRead)
{
    using Store = std::function<void(Hive &)>;
    using Expect = std::function<void(TSettings &)>;
    // The returned closures run long after this call, so they capture by value. The name is kept
    // as a pointer, which is fine for the string literals passed here.
    auto dword = [](const char *name, uint32_t n) {
        return [=](Hive &h) { h.WriteValue(kKey, name, platform::REG_DWORD, platform::EncodeDword(n)); };
    };
    auto raw = [](const char *name, uint32_t type, std::string data) {
        return [=](Hive &h) { h.WriteValue(kKey, name, type, data); };
    };
    auto remove = [](const char *name) { return [=](Hive &h) { h.DeleteValue(kKey, name); }; };
    // Left empty on purpose to give the "falls back" outcome a name in the table.
    const std::optional<Expect> fallback;
    struct Case {
        const char *what;
        Store store;
        std::optional<Expect> expect; // nullopt: falls back
    };
    // Any nonzero number reads as true, and AccountPeriodUpdate is read as signed. A missing Login
    // or Password gives an empty string, but a missing number, a wrong type or a size other than
    // four bytes costs the whole set. Binary data is given with its length, since a string made
    // from the bare literal would end at the first zero byte.
    const std::vector<Case> cases = {
        {"complete", [](Hive &) {}, [](TSettings &) {}},
        {"Autorun 5", dword("Autorun", 5), [](TSettings &S) { S.Autorun = true; }},
        {"hash 0x80000000", dword("hash", 0x80000000), [](TSettings &S) { S.HashPassword = true; }},
        {"AccountPeriodUpdate 0", dword("AccountPeriodUpdate", 0), [](TSettings &S) { S.AccountPeriodUpdate = 0; }},
        {"AccountPeriodUpdate 0xFFFFFFFF", dword("AccountPeriodUpdate", 0xFFFFFFFF),
         [](TSettings &S) { S.AccountPeriodUpdate = -1; }},
        {"Autodial 1", dword("Autodial", 1), [](TSettings &S) { S.Autodial = true; }},
        {"Autoupdate 2", dword("Autoupdate", 2), [](TSettings &S) { S.Autoupdate = true; }},
        {"names in other case",
         [](Hive &h) {
             // The existing value goes first, so that the one LoadSettings finds is really spelled
             // in capitals.
             h.DeleteValue(kKey, "hash");
             h.WriteValue(kKey, "HASH", platform::REG_DWORD, platform::EncodeDword(1));
         },
         [](TSettings &S) { S.HashPassword = true; }},
        {"Login missing", remove("Login"), [](TSettings &S) { S.Login = ""; }},
        {"Login empty", raw("Login", platform::REG_SZ, ""), [](TSettings &S) { S.Login = ""; }},
        {"Password missing", remove("Password"), [](TSettings &S) { S.Password = ""; }},
        {"UID missing", remove("UID"), [](TSettings &) {}},
        {"Autorun missing", remove("Autorun"), fallback},
        {"hash missing", remove("hash"), fallback},
        {"AccountPeriodUpdate missing", remove("AccountPeriodUpdate"), fallback},
        {"Autodial missing", remove("Autodial"), fallback},
        {"Autoupdate missing", remove("Autoupdate"), fallback},
        {"Autorun as text", raw("Autorun", platform::REG_SZ, "1"), fallback},
        {"hash as binary", raw("hash", platform::REG_BINARY, std::string("\1\0\0\0", 4)), fallback},
        {"AccountPeriodUpdate of 3 bytes", raw("AccountPeriodUpdate", platform::REG_DWORD, std::string("\2\0\0", 3)),
         fallback},
        {"Autoupdate of 8 bytes", raw("Autoupdate", platform::REG_DWORD, std::string(8, '\0')), fallback},
        {"Autodial of unknown type", raw("Autodial", 11, std::string("\1\0\0\0", 4)), fallback},
        {"Login as number", raw("Login", platform::REG_DWORD, std::string("\1\0\0\0", 4)), fallback},
        {"Password as number", raw("Password", platform::REG_DWORD, std::string("\1\0\0\0", 4)), fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser user;
        StoreSubscriber();
        c.store(*OpenKey());
        // Taken after the change, so a later difference can come from LoadSettings alone.
        const auto before = StoredValues();

        TSettings S;
        LoadSettings(S, ExeDir(), platform::FileProtection());
        if (c.expect) {
            // Each expectation edits a copy of the stored subscriber, so fields it does not
            // mention must load as stored.
            TSettings expected = Subscriber();
            (*c.expect)(expected);
            ExpectSame(S, expected);
            EXPECT_EQ(StoredValues(), before) << "loading changes nothing";
        } else {
            // One bad value discards the good ones too: Login was still "alice" in most of these
            // cases and becomes "user".
            ExpectDefaults(S);
            // The record was fresh, so these stay empty; of the file-held fields the fallback
            // fills the servers alone.
            EXPECT_EQ(S.IisWeb, "");
            EXPECT_EQ(S.PrivateWeb, "");
            EXPECT_EQ(S.EntryName, "");
            EXPECT_EQ(Stored("Login"), Text("user"));
            EXPECT_EQ(Stored("Autoupdate"), Dword(1));
            // The subscriber's account number is blanked along with the rest.
            EXPECT_EQ(Stored("UID"), "1|");
            EXPECT_EQ(StoredPassword(), kPlaceholderPassword);
            EXPECT_TRUE(SettingsExist());
        }
    }
}

TEST_F(SettingsStoreTest, ATextPasswordIsDecodedAndSavedBackProtected)
{
    struct Case {
        std::string stored;
        std::optional<std::string> password; // nullopt: not the text form, unreadable
    };
    // The first character gives the length: '+' goes with 0 bytes, '-' with 1, '0' with 2 and '1'
    // with 3. Every four characters after it carry three bytes, and anything beyond the length is
    // ignored. So "1MK7X" is "abc", while "1MK7" is one character short and "2MK7X" announces more
    // than its four characters hold. The longest form has 84 characters for 63 bytes; with 83 it
    // is unreadable.
    const std::vector<Case> cases = {
        {"", ""},
        {"+", ""},
        {"+anything after", ""},
        {"-ME++", "a"},
        {"0MK6+", "ab"},
        {"1MK7X", "abc"},
        {"1MK7X and the rest is ignored", "abc"},
        {"1zk0+", std::string("\xff\x00\x80", 3)},
        {"6MqVVPaRZPKI+", "changeme"},
        {"Ao9zEgB4+o9vEix4A", "пароль"},
        {"z" + std::string(84, 'S'), Repeated("\x79\xE7\x9E", 21)}, // 'S' is 30: 011110 four times
        {"!MK7X", std::nullopt},
        {" 1MK7X", std::nullopt},
        {"1MK7", std::nullopt},
        {"2MK7X", std::nullopt},
        {"1MK X", std::nullopt},
        {"1MK7\xd0", std::nullopt},
        {"z" + std::string(83, 'S'), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("stored \"" + c.stored + "\"");
        testsupport::TestUser user;
        StoreSubscriber();
        // Replaces the protected password with a text value. The other stored settings stay valid,
        // so a fallback here could come from the password alone.
        OpenKey()->WriteValue(kKey, "Password", platform::REG_SZ, c.stored);

        const auto before = StoredValues();
        TSettings S;
        LoadSettings(S, ExeDir(), platform::FileProtection());
        if (!c.password) {
            // An unreadable password is no reason to fall back. It loads empty with the flag set,
            // and everything else loads as stored.
            TSettings expected = Subscriber();
            expected.Password = "";
            expected.PasswordUnreadable = true;
            ExpectSame(S, expected);
            EXPECT_EQ(StoredValues(), before);
            continue;
        }
        EXPECT_EQ(S.Password, *c.password);
        EXPECT_EQ(S.Login, "alice");
        // Loading decodes into the record but does not convert the stored value; the type changes
        // from 1 to 3 on the next save.
        EXPECT_EQ(Stored("Password"), Text(c.stored)) << "loading changes nothing";
        SaveSettings(S, platform::FileProtection());
        EXPECT_EQ(Stored("Password").substr(0, 2), "3|");
        EXPECT_EQ(StoredPassword(), *c.password);
    }
}

TEST_F(SettingsStoreTest, ValidationTrimsBlanksAndControlCharacters)
{
    struct Case {
        std::string login, password;
        std::string trimmedLogin, trimmedPassword;
        bool valid;
    };
    // Bytes up to 0x20 are cut from both ends, and those inside the text stay. 0x7f is kept, so
    // the six bytes with a leading zero become "pw \x7f". The Cyrillic rows guard against
    // comparing signed characters, where bytes from 0x80 up would count as less than a blank. A
    // record is valid when both fields still hold something after trimming.
    const std::vector<Case> cases = {
        {"  a b ", "pw", "a b", "pw", true},
        {"user", "   ", "user", "", false},
        {"", "pw", "", "pw", false},
        {"\t\r\n user \x01\x1f", std::string("\0pw \x7f ", 6), "user", "pw \x7f", true},
        {"\x20\x21\x20", "!", "!", "!", true},
        {" Пётр ", "пароль\n", "Пётр", "пароль", true},
        {std::string("\0", 1), "pw", "", "pw", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("login \"" + c.login + "\"");
        TSettings S = Subscriber();
        S.Login = c.login;
        S.Password = c.password;
        // Trims the record in place, also when the answer is false, so the checks that follow see
        // the cut values.
        EXPECT_EQ(ValidateSettings(S), c.valid);
        EXPECT_EQ(S.Login, c.trimmedLogin);
        EXPECT_EQ(S.Password, c.trimmedPassword);
        // Saving after validation stores the trimmed text, because SaveSettings gets the same
        // record.
        if (c.valid) {
            SaveSettings(S, platform::FileProtection());
            EXPECT_EQ(Stored("Login"), Text(c.trimmedLogin));
            EXPECT_EQ(StoredPassword(), c.trimmedPassword);
        }
    }
}

// A refused write stops the operation with an error; what was written before
// it stays, nothing after it is written. A trigger in the hive refuses the
// write of one value.
TEST_F(SettingsStoreTest, WritesHappenInOrderAndStopAtARefusal)
{
    struct Operation {
        const char *name;
        std::function<void()> run;
        std::vector<std::string> order;
    };
    // The lists give the exact order of writes and have to follow any change in ResetSettings or
    // SaveSettings.
    const std::vector<Operation> operations = {
        {"ResetSettings",
         [] {
             TSettings S;
             ResetSettings(S, platform::FileProtection());
         },
         {"Login", "Password", "Autorun", "hash", "AccountPeriodUpdate", "Autodial", "Autoupdate", "UID"}},
        {"SaveSettings",
         [] { SaveSettings(Subscriber(), platform::FileProtection()); },
         {"Login", "Password", "Autorun", "hash", "Autodial", "AccountPeriodUpdate", "Autoupdate"}},
    };
    for (const auto &op : operations) {
        for (size_t refused = 0; refused < op.order.size(); ++refused) {
            SCOPED_TRACE(std::string(op.name) + " refused at " + op.order[refused]);
            testsupport::TestUser user;
            // Creates the hive file and its tables, which must exist before a trigger can be
            // attached to them.
            OpenKey();
            // RAISE(ABORT) undoes the refused statement and passes its text on as the error
            // message. Rows written by earlier statements stay.
            const std::string when = "WHEN NEW.name = '" + op.order[refused] +
                                     "' BEGIN SELECT RAISE(ABORT, "
                                     "'refused by the test'); END;";
            // One trigger for inserts and one for updates, so the refusal works whichever way the
            // hive writes a value.
            hivetest::Sqlite(platform::DefaultHivePath(),
                             "CREATE TRIGGER refuse_insert BEFORE INSERT ON reg_values " + when +
                                 "CREATE TRIGGER refuse_update BEFORE UPDATE ON reg_values " + when);
            hivetest::ExpectErrorNaming<platform::HiveError>(
                op.run, {platform::DefaultHivePath().string(), "refused by the test"});
            std::vector<std::string> written;
            for (const auto &row : StoredValues())
                written.push_back(row.substr(0, row.find('|')));
            // Takes the names before the refused one. When SaveSettings is refused at "hash",
            // Login, Password and Autorun remain; when refused at Login, nothing does.
            EXPECT_EQ(written, std::vector<std::string>(op.order.begin(), op.order.begin() + refused));
        }
    }
}

TEST_F(SettingsStoreTest, SmallWritesTouchOnlyTheirValue)
{
    StoreSubscriber();
    const auto before = StoredValues();
    struct Case {
        const char *what;
        std::function<void()> run;
        const char *name;
        std::string stored;
    };
    // The cases run in turn on one hive, and their order carries meaning. The subscriber has
    // Autodial off, so SetAutodial makes a real change that ClearAutodial then takes back. The
    // empty UID likewise replaces a number just stored.
    const std::vector<Case> cases = {
        {"SetAutodial", [] { SetAutodial(); }, "Autodial", Dword(1)},
        {"ClearAutodial", [] { ClearAutodial(); }, "Autodial", Dword(0)},
        {"SaveUID", [] { SaveUID("40817810"); }, "UID", Text("40817810")},
        {"SaveUID empty", [] { SaveUID(""); }, "UID", "1|"},
        {"SaveVersion", [] { SaveVersion("1.0.2"); }, "Version", Text("1.0.2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_EQ(Stored(c.name), c.stored);
        for (const auto &row : before) {
            const std::string name = row.substr(0, row.find('|'));
            // These two rows are changed by the cases themselves, so they cannot be held against
            // the first listing.
            if (name != "Autodial" && name != "UID") {
                // Dropping the name and its '|' leaves the "type|hex" form: "Login|1|616C696365"
                // becomes "1|616C696365".
                EXPECT_EQ(row.substr(name.size() + 1), Stored(name)) << name;
            }
        }
    }
    // Each of them also creates the key when it is missing.
    testsupport::TestUser fresh;
    SetAutodial();
    // A single row shows that no defaults are filled in around it. With no Login stored, such a
    // hive still counts as having no settings.
    EXPECT_EQ(StoredValues(), std::vector<std::string>{"Autodial|4|01000000"});
}

TEST_F(SettingsStoreTest, TheAccountNumberReadsEmptyWhenMissingOrUnreadable)
{
    struct Case {
        const char *what;
        std::function<void(Hive &)> store;
        std::string uid;
    };
    // A value of the wrong type reads as empty here, whereas the same fault in Login makes
    // LoadSettings fall back to the defaults. LoadUID writes nothing in its place.
    const std::vector<Case> cases = {
        {"missing", [](Hive &) {}, ""},
        {"text", [](Hive &h) { h.WriteValue(kKey, "UID", platform::REG_SZ, "40817810"); }, "40817810"},
        {"other case", [](Hive &h) { h.WriteValue(kKey, "uid", platform::REG_SZ, "5"); }, "5"},
        {"number", [](Hive &h) { h.WriteValue(kKey, "UID", platform::REG_DWORD, "\5\0\0\0"); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser user;
        c.store(*OpenKey());
        EXPECT_EQ(LoadUID(), c.uid);
    }
}

// When the hive can be neither opened nor created, every operation on it
// says why and leaves nothing behind; so does a protection key that cannot
// be made, for the operations that protect the password.
TEST_F(SettingsStoreTest, AnUnusableHiveOrKeyIsAnErrorAndNothingIsHalfWritten)
{
    // The order is relied on below, where ResetSettings and SaveSettings are picked by index.
    const std::vector<std::pair<const char *, std::function<void()>>> operations = {
        {"SettingsExist", [] { SettingsExist(); }},
        {"LoadSettings",
         [] {
             TSettings S;
             LoadSettings(S, ExeDir(), platform::FileProtection());
         }},
        {"ResetSettings",
         [] {
             TSettings S;
             ResetSettings(S, platform::FileProtection());
         }},
        {"SaveSettings", [] { SaveSettings(Subscriber(), platform::FileProtection()); }},
        {"SaveUID", [] { SaveUID("1"); }},
        {"LoadUID", [] { LoadUID(); }},
        {"SaveVersion", [] { SaveVersion("1.0.2"); }},
        {"SetAutodial", [] { SetAutodial(); }},
        {"ClearAutodial", [] { ClearAutodial(); }},
    };
    // A trailing slash asks for a folder at that path; without it a file is put there. The paths
    // are relative to the user's configuration folder.
    const std::vector<std::pair<const char *, std::string>> hives = {
        {"folder is a file", "BalvixClient"},
        {"file is a folder", "BalvixClient/registry.sqlite/"},
        {"file is no database", "BalvixClient/registry.sqlite"},
    };
    for (const auto &[hiveCase, path] : hives) {
        for (const auto &[name, run] : operations) {
            SCOPED_TRACE(std::string(hiveCase) + ": " + name);
            testsupport::TestUser user;
            const fs::path blocked = user.configHome() / path;
            if (path.back() == '/')
                fs::create_directories(blocked);
            else
                testsupport::WriteFile(blocked, std::string(4096, 'x'));
            // This holds for SettingsExist as well: a hive that cannot be opened must not be
            // reported as having no settings, which would look like a first run.
            hivetest::ExpectErrorNaming<platform::HiveError>(run, {platform::DefaultHivePath().string()});
            // Where a file stood in the way, it must be unchanged, so a hive that fails to open is
            // not overwritten with a new one.
            if (!fs::is_directory(blocked)) {
                EXPECT_EQ(testsupport::ReadFile(blocked), std::string(4096, 'x'));
            }
        }
    }

    // These two are the operations here that protect a password, so they need a key that can be
    // read or made.
    const std::vector<std::pair<const char *, std::function<void()>>> protecting = {
        {"ResetSettings", operations[2].second},
        {"SaveSettings", operations[3].second},
    };
    for (const auto &[name, run] : protecting) {
        SCOPED_TRACE(std::string("no protection key can be made: ") + name);
        testsupport::TestUser user;
        StoreSubscriber();
        const auto before = StoredValues();
        const fs::path keyFolder = platform::DefaultProtectionKeyPath().parent_path();
        // The subscriber was stored with a working key. Putting a file where its folder was then
        // prevents both reading the key and making a new one.
        fs::remove_all(keyFolder);
        testsupport::WriteFile(keyFolder, "in the way");
        EXPECT_THROW(run(), platform::ProtectionError);
        // Login is the first value written, and ResetSettings would change it from "alice" to
        // "user". The equal listing therefore shows that the password is protected before any
        // write.
        EXPECT_EQ(StoredValues(), before);
    }
}

// The folder of the protection key as a listing of names and contents.
std::vector<std::string> KeyFolder()
{
    std::vector<std::string> entries;
    const fs::path folder = platform::DefaultProtectionKeyPath().parent_path();
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty listing instead of an
    // exception. The case without a key folder depends on that.
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        // Looks at the entry itself and does not follow a link, so a key replaced by a link is
        // listed as "not a file".
        const auto type = fs::symlink_status(entry.path()).type();
        entries.push_back(entry.path().filename().string() + " " +
                          (type == fs::file_type::regular ? HexOf(testsupport::ReadFile(entry.path())) : "not a file"));
    }
    // Directory order is unspecified, and two listings are compared with each other.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A key restored without its folder, a key of another size, a damaged blob:
// everything but the password loads as stored and nothing is written, the
// caller learns that the password is gone, and the next password given is
// stored under a sound key and reads back.
TEST_F(SettingsStoreTest, APasswordThatCannotBeReadBackCostsThePasswordOnly)
{
    // Each case has a home of its own: the key's name is asked for then.
    auto keyFile = [] { return platform::DefaultProtectionKeyPath(); };
    auto rewriteKey = [](std::string bytes) {
        const fs::path file = platform::DefaultProtectionKeyPath();
        testsupport::WriteFile(file, bytes);
        // Leaves access to the owner alone, so a case that alters the key's bytes is not refused
        // for its permissions instead.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    };
    struct Case {
        const char *what;
        std::function<void()> arrange;
        bool keySetAside; // the next password stored moves the old key aside
    };
    // The old key is expected to be moved aside when it has a wrong size, is open to others or is
    // a link. A missing key leaves nothing to move. Another key of the right form is kept and used
    // for the next password, and in the last three cases the key is sound and the stored value is
    // at fault.
    const std::vector<Case> cases = {
        {"key gone", [&] { fs::remove_all(keyFile().parent_path()); }, false},
        {"key of 31 bytes", [&] { rewriteKey(testsupport::ReadFile(keyFile()).substr(0, 31)); }, true},
        {"key of 33 bytes", [&] { rewriteKey(testsupport::ReadFile(keyFile()) + "x"); }, true},
        {"key readable by others", [&] { fs::permissions(keyFile(), fs::perms::others_read, fs::perm_options::add); },
         true},
        {"key a link",
         [&] {
             // The relative target is resolved beside the link, so it leads to the original key.
             // The link itself is all that is wrong.
             fs::rename(keyFile(), keyFile().parent_path() / "saved");
             fs::create_symlink("saved", keyFile());
         },
         true},
        {"another key",
         [&] {
             std::string key = testsupport::ReadFile(keyFile());
             // One flipped bit keeps size and permissions right, so the trouble shows when the
             // password is opened, not when the key is read.
             key[7] = static_cast<char>(key[7] ^ 0x20);
             rewriteKey(key);
         },
         false},
        {"blob damaged",
         [] {
             std::string blob = OpenKey()->ReadValue(kKey, "Password")->data;
             blob.back() = static_cast<char>(blob.back() ^ 0x01);
             OpenKey()->WriteValue(kKey, "Password", platform::REG_BINARY, blob);
         },
         false},
        {"blob not protected", [] { OpenKey()->WriteValue(kKey, "Password", platform::REG_BINARY, "s3cret"); }, false},
        {"text form damaged", [] { OpenKey()->WriteValue(kKey, "Password", platform::REG_SZ, "2MK7X"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser user;
        StoreSubscriber();
        c.arrange();
        // Both listings are taken after the damage, so they show what loading and starting do to
        // the hive and the key folder.
        const auto before = StoredValues();
        const auto keyFolder = KeyFolder();

        TSettings expected = Subscriber();
        expected.Password = "";
        expected.PasswordUnreadable = true;
        TSettings S;
        LoadSettings(S, ExeDir(), platform::FileProtection());
        ExpectSame(S, expected);
        const TStartup startup = BeginStartup(ExeDir(), platform::FileProtection());
        // Losing the password does not turn the start into a first run; the other settings are
        // still good.
        EXPECT_EQ(startup.Path, TStartupPath::Configured);
        ExpectSame(startup.Settings, expected);
        EXPECT_EQ(StoredValues(), before) << "nothing is written";
        EXPECT_EQ(KeyFolder(), keyFolder) << "the key is left as it is";

        // The record still has PasswordUnreadable set from the load. Saving must work regardless,
        // and the flag has to be clear when a new record is loaded.
        S.Password = "new one";
        SaveSettings(S, platform::FileProtection());
        TSettings after;
        LoadSettings(after, ExeDir(), platform::FileProtection());
        expected.Password = "new one";
        expected.PasswordUnreadable = false;
        ExpectSame(after, expected);
        EXPECT_EQ(Stored("UID"), Text("777"));
        // Entries begin with the file name, so the prefix finds keys that were set aside whatever
        // follows it in the name.
        const auto setAside = std::ranges::count_if(
            KeyFolder(), [](const std::string &entry) { return entry.starts_with("protect.key.broken-"); });
        EXPECT_EQ(setAside, c.keySetAside ? 1 : 0);
    }
}

TEST_F(SettingsStoreTest, AStoreHeldBeyondItsWaitIsAnErrorAndNothingIsWritten)
{
    StoreSubscriber();
    const auto before = StoredValues();
    {
        // Shortens the wait for a lock to 200 ms for this block, so the failing calls return
        // quickly. The holder is declared after it and so lets go of the hive first; both are gone
        // before the listing is read again.
        hivetest::ScopedBusyTimeout shortWait(std::chrono::milliseconds(200));
        hivetest::ExclusiveHolder holder(platform::DefaultHivePath());
        TSettings S;
        hivetest::ExpectErrorNaming<platform::HiveError>([&] { LoadSettings(S, ExeDir(), platform::FileProtection()); },
                                                         {platform::DefaultHivePath().string(), "locked"});
        // Busy is no damage: the file stays where it is.
        std::optional<std::string> movedTo;
        // LoadStartupSettings can move a damaged file aside and report the new place in movedTo. A
        // lock must not take that path, or a sound hive would be lost to the client.
        EXPECT_THROW(LoadStartupSettings(S, ExeDir(), movedTo, platform::FileProtection()), platform::HiveError);
        EXPECT_FALSE(movedTo);
    }
    EXPECT_EQ(StoredValues(), before);
    TSettings S;
    LoadSettings(S, ExeDir(), platform::FileProtection());
    ExpectSame(S, Subscriber());
}

TEST_F(SettingsStoreTest, ADamagedSettingsFileIsMovedAsideAndTheStartIsAFirstRun)
{
    StoreSubscriber();
    const std::string sound = testsupport::ReadFile(platform::DefaultHivePath());
    // Half of a real hive still starts like one, so the damage is a truncation and not a file of
    // some other kind.
    const std::string damaged = sound.substr(0, sound.size() / 2);
    testsupport::WriteFile(platform::DefaultHivePath(), damaged);

    const TStartup startup = BeginStartup(ExeDir(), platform::FileProtection());
    ASSERT_EQ(startup.Path, TStartupPath::FirstRun);
    ASSERT_FALSE(startup.BrokenSettingsMovedTo.empty());
    // The broken file stays in the same folder and keeps its bytes, so its content can still be
    // looked at.
    EXPECT_EQ(fs::path(startup.BrokenSettingsMovedTo).parent_path(), platform::DefaultHivePath().parent_path());
    EXPECT_EQ(testsupport::ReadFile(startup.BrokenSettingsMovedTo), damaged);
    ExpectDefaults(startup.Settings);
    // The defaults must be in the new hive as well as in the record. That stored Login is what
    // makes the next start Configured.
    EXPECT_EQ(Stored("Login"), Text("user"));

    // Once moved, the next start finds a sound hive.
    const TStartup next = BeginStartup(ExeDir(), platform::FileProtection());
    EXPECT_EQ(next.Path, TStartupPath::Configured);
    EXPECT_TRUE(next.BrokenSettingsMovedTo.empty());
}

} // namespace

// The settings keep the password under whatever key store their caller
// hands them; a store that refuses its key costs the password only.
TEST_F(SettingsStoreTest, ThePasswordIsKeptUnderTheCallersKeyStore)
{
    // The test keeps its own share of the store, so it can make it refuse later, after the
    // protection object has been built around it.
    auto store = std::make_shared<hivetest::MemoryKeyStore>();
    const platform::TDataProtection protection(store);
    SaveSettings(Subscriber(), protection);
    EXPECT_FALSE(fs::exists(platform::DefaultProtectionKeyPath())) << "the key file is not the store";
    TSettings S;
    LoadSettings(S, ExeDir(), protection);
    // Loading uses the same protection object, so the key made while saving is found again in
    // memory.
    EXPECT_EQ(S.Password, Subscriber().Password);
    EXPECT_FALSE(S.PasswordUnreadable);

    // From here on the store withholds its key. The stored password is intact but cannot be
    // opened, which gives the same outcome as a damaged key file: an empty password, the flag set
    // and the rest loaded.
    store->refuse = true;
    const auto before = StoredValues();
    const TStartup startup = BeginStartup(ExeDir(), protection);
    TSettings expected = Subscriber();
    expected.Password = "";
    expected.PasswordUnreadable = true;
    ExpectSame(startup.Settings, expected);
    // The place reported belongs to the store that was handed in, not to the default key file.
    EXPECT_EQ(startup.PasswordKeyPlace, "memory");
    EXPECT_EQ(StoredValues(), before) << "nothing is written";
}
