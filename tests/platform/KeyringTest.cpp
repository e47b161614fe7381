// The password's key in the desktop's keyring: a real gnome-keyring-daemon on
// a session bus of the test's own, its items read back with secret-tool, and
// its unlock prompt (gcr-prompter) answered on an X server of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Keyring.h"
#include "SessionBus.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "XServer.h"
#include "platform/DataProtection.h"
#include "platform/DesktopKeyStore.h"
#include "platform/KeyringStore.h"

namespace fs = std::filesystem;
using platform::TKeyStore;
using namespace std::chrono_literals;

namespace {

// 32 bytes, no line feed among them (secret-tool drops a last one).
const std::string kSoundKey = "0123456789abcdefghijklmnopqrstuv";

std::string Bytes(const platform::TProtectionKey &key)
{
    return std::string(reinterpret_cast<const char *>(key.data()), platform::TProtectionKey::kSize);
}

// The fixture's parts are open to the cases' tables.
class KeyringTest : public ::testing::Test {
public:
    void SetUp() override
    {
        JoinBus();
        StartKeyring();
    }

    // This process's session bus: the test's own, or one that is not there.
    void JoinBus() { user_.env().set("DBUS_SESSION_BUS_ADDRESS", bus_.Address()); }
    void LeaveBus() { user_.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (user_.root() / "none").string()); }

    void StartKeyring() { ASSERT_TRUE(keyring_.Start()) << keyring_.Log(); }
    void StopKeyring() { keyring_.Stop(); }
    void Lock() const { ASSERT_TRUE(keyring_.Lock()); }
    std::optional<bool> Locked() const { return keyring_.Locked(); }
    std::string Items() const { return keyring_.Items(); }
    void ClearItems() const { keyring_.ClearItems(); }
    int ItemCount() const { return keyring_.ItemCount(); }
    std::optional<std::string> StoredSecret() const { return keyring_.StoredSecret(); }
    void StoreSecret(const std::string &bytes) const { ASSERT_TRUE(keyring_.StoreSecret(bytes, KeyFile())); }

    fs::path KeyFile() const { return user_.dataHome() / "BalvixClient" / "protect.key"; }
    fs::path Note() const { return user_.dataHome() / "BalvixClient" / "protect.keyring"; }
    // A password protected under the key file, as before the keyring.
    std::string ProtectedInFile(const std::string &plain) const
    {
        return platform::TDataProtection(platform::KeyFileStore(KeyFile())).Protect(plain);
    }

    testsupport::TestUser user_;
    testsupport::SessionBus bus_{user_.root() / "bus"};
    testsupport::Keyring keyring_{bus_, user_.root() / "keyring.log"};
};

// A change a case makes to the test's world, and how it is taken back.
struct Change {
    const char *what;
    std::function<void(KeyringTest &)> make;
    std::function<void(KeyringTest &)> undo;
};

TEST_F(KeyringTest, TheKeyFileMovesIntoTheKeyring)
{
    const std::string blob = ProtectedInFile("changeme");
    const std::string key = testsupport::ReadFile(KeyFile());
    testsupport::StderrCapture errors(user_.root() / "stderr");
    const platform::TDataProtection protection(platform::DesktopKeyStore());
    EXPECT_EQ(errors.Captured(), "");

    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_TRUE(fs::exists(Note()));
    EXPECT_EQ(StoredSecret(), key);
    EXPECT_EQ(ItemCount(), 1) << Items();
    EXPECT_NE(Items().find(std::string("label = ") + testsupport::kKeyLabel), std::string::npos) << Items();
    EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");
    EXPECT_EQ(protection.Keys().Place(), platform::KeyringPlace());

    // The next start finds the key there.
    const platform::TDataProtection next(platform::DesktopKeyStore());
    EXPECT_EQ(next.Unprotect(blob).Plain, "changeme");
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(KeyringTest, WithoutAKeyFileTheNewKeyGoesIntoTheKeyring)
{
    const platform::TDataProtection protection(platform::DesktopKeyStore());
    const std::string blob = protection.Protect("changeme");
    EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_TRUE(fs::exists(Note()));
    ASSERT_EQ(ItemCount(), 1) << Items();
    EXPECT_EQ(StoredSecret().value_or("").size(), platform::TProtectionKey::kSize);
}

// Each key file has an item of its own: programs with folders of their own
// on one desktop never take each other's key.
TEST_F(KeyringTest, EachKeyFileHasItsOwnItem)
{
    const fs::path other = user_.root() / "other" / "protect.key";
    const std::string blob = ProtectedInFile("changeme");
    const std::string otherBlob = platform::TDataProtection(platform::KeyFileStore(other)).Protect("other");
    const platform::TDataProtection mine(platform::DesktopKeyStore());
    const platform::TDataProtection theirs(platform::DesktopKeyStore(other));
    ASSERT_FALSE(fs::exists(KeyFile()));
    ASSERT_FALSE(fs::exists(other));
    EXPECT_EQ(ItemCount(), 2) << Items();
    EXPECT_EQ(mine.Unprotect(blob).Plain, "changeme");
    EXPECT_EQ(theirs.Unprotect(otherBlob).Plain, "other");
    EXPECT_EQ(platform::TDataProtection(platform::DesktopKeyStore()).Unprotect(blob).Plain, "changeme");
}

// What an item of ours holds decides what Load finds; protecting a password
// keeps a sound key and replaces anything else by a fresh one.
TEST_F(KeyringTest, WhatTheItemHoldsIsTheKeyOrIsReplaced)
{
    struct Case {
        const char *what;
        std::optional<std::string> stored;
        TKeyStore::TFound found;
    };
    const Case cases[] = {
        {"no item", std::nullopt, TKeyStore::TFound::None},
        {"a sound key", kSoundKey, TKeyStore::TFound::Key},
        {"too short", kSoundKey.substr(1), TKeyStore::TFound::Unreadable},
        {"too long", kSoundKey + "w", TKeyStore::TFound::Unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearItems();
        ASSERT_EQ(ItemCount(), 0) << Items();
        if (c.stored)
            StoreSecret(*c.stored);
        auto store = std::make_shared<platform::TKeyringStore>();
        platform::TProtectionKey key;
        EXPECT_EQ(store->Load(key), c.found);
        if (c.found == TKeyStore::TFound::Key) {
            EXPECT_EQ(Bytes(key), kSoundKey);
        }

        const platform::TDataProtection protection(store);
        const std::string blob = protection.Protect("changeme");
        EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");
        EXPECT_EQ(ItemCount(), 1) << Items();
        const std::string now = StoredSecret().value_or("");
        EXPECT_EQ(now.size(), platform::TProtectionKey::kSize);
        EXPECT_EQ(now == kSoundKey, c.found == TKeyStore::TFound::Key);
    }
}

// After the keyring held the key, a start that finds no keyring answering
// loses the password only: no key file is made behind the subscriber's back.
// The password given again goes under a key file, which moves into the
// keyring once that answers again.
TEST_F(KeyringTest, AKeyringGoneAfterItHeldTheKeyLeavesThePasswordUnreadable)
{
    const Change changes[] = {
        {"the keyring daemon ended", [](KeyringTest &t) { t.StopKeyring(); }, [](KeyringTest &t) { t.StartKeyring(); }},
        {"no session bus", [](KeyringTest &t) { t.LeaveBus(); }, [](KeyringTest &t) { t.JoinBus(); }},
        // It owns its name and never answers: the wait is bounded.
        {"the keyring daemon hangs", [](KeyringTest &t) { t.keyring_.Signal(SIGSTOP); },
         [](KeyringTest &t) { t.keyring_.Signal(SIGCONT); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        ClearItems();
        ASSERT_EQ(ItemCount(), 0) << Items();
        const std::string blob = ProtectedInFile("changeme");
        ASSERT_EQ(platform::TDataProtection(platform::DesktopKeyStore()).Unprotect(blob).Plain, "changeme");
        ASSERT_FALSE(fs::exists(KeyFile()));

        c.make(*this);
        testsupport::StderrCapture errors(user_.root() / "stderr");
        const platform::TDataProtection gone(platform::DesktopKeyStore(std::nullopt, 500ms));
        const platform::TUnprotected unread = gone.Unprotect(blob);
        EXPECT_EQ(unread.Plain, std::nullopt);
        EXPECT_TRUE(unread.KeyUnreadable);
        EXPECT_EQ(gone.Keys().Place(), platform::KeyringPlace());
        EXPECT_FALSE(fs::exists(KeyFile())) << "no key made behind the subscriber's back";

        // The subscriber gives the password again.
        const std::string again = gone.Protect("given again");
        EXPECT_EQ(gone.Unprotect(again).Plain, "given again");
        EXPECT_TRUE(fs::exists(KeyFile()));
        EXPECT_FALSE(fs::exists(Note()));
        EXPECT_EQ(errors.Captured(), "");

        c.undo(*this);
        const std::string fileKey = testsupport::ReadFile(KeyFile());
        const platform::TDataProtection back(platform::DesktopKeyStore());
        EXPECT_EQ(back.Unprotect(again).Plain, "given again");
        EXPECT_FALSE(fs::exists(KeyFile()));
        EXPECT_EQ(StoredSecret(), fileKey);
        EXPECT_EQ(ItemCount(), 1) << Items();
    }
}

// Neither is the key file moved nor the keyring asked when no Secret Service
// answers, or one answers without a keyring to keep the key: the key file
// serves as without a keyring.
TEST_F(KeyringTest, WithoutASecretServiceTheKeyFileServes)
{
    const Change changes[] = {
        {"a bus without a Secret Service", [](KeyringTest &t) { t.StopKeyring(); }, {}},
        {"no session bus", [](KeyringTest &t) { t.LeaveBus(); }, {}},
        // Storing would ask the user to make a keyring (no prompter here:
        // the store would fail and say so).
        {"a Secret Service without a keyring",
         [](KeyringTest &t) {
             t.JoinBus();
             t.StopKeyring();
             fs::remove_all(t.user_.dataHome() / "keyrings");
             ASSERT_TRUE(t.keyring_.Start(false)) << t.keyring_.Log();
         },
         {}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        fs::remove_all(KeyFile().parent_path());
        c.make(*this);
        testsupport::StderrCapture errors(user_.root() / "stderr");
        const platform::TDataProtection protection(platform::DesktopKeyStore());
        const std::string blob = protection.Protect("changeme");
        EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");
        EXPECT_EQ(protection.Keys().Place(), KeyFile().string());
        EXPECT_TRUE(fs::exists(KeyFile()));
        EXPECT_FALSE(fs::exists(Note()));
        const platform::TDataProtection next(platform::DesktopKeyStore());
        EXPECT_EQ(next.Unprotect(blob).Plain, "changeme");
        EXPECT_EQ(errors.Captured(), "");
    }
}

// A move that fails at any step leaves the key file holding the key, says so
// in one line on standard error, and is tried again at the next start.
TEST_F(KeyringTest, AMoveThatFailsLeavesTheKeyFileInUse)
{
    const Change changes[] = {
        // Nobody can be asked to unlock it: the keyring refuses to store.
        {"the keyring is locked", [](KeyringTest &t) { t.Lock(); },
         [](KeyringTest &t) {
             t.StopKeyring();
             t.StartKeyring();
         }},
        {"the note cannot be written",
         [](KeyringTest &t) {
             fs::remove(t.Note());
             fs::create_directory(t.Note());
         },
         [](KeyringTest &t) { fs::remove(t.Note()); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        const std::string blob = ProtectedInFile("changeme");
        const std::string key = testsupport::ReadFile(KeyFile());
        c.make(*this);
        testsupport::StderrCapture errors(user_.root() / "stderr");
        const platform::TDataProtection protection(platform::DesktopKeyStore());
        const std::vector<std::string> lines = testsupport::SplitLines(errors.Captured());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(KeyFile().string()), std::string::npos) << lines[0];
        EXPECT_EQ(testsupport::ReadFile(KeyFile()), key);
        EXPECT_EQ(protection.Keys().Place(), KeyFile().string());
        EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");

        c.undo(*this);
        const platform::TDataProtection next(platform::DesktopKeyStore());
        EXPECT_EQ(next.Unprotect(blob).Plain, "changeme");
        EXPECT_FALSE(fs::exists(KeyFile()));
        EXPECT_EQ(StoredSecret(), key);
    }
}

// A locked keyring asks the user for its password; the call waits on its
// worker until the user answers, then has the key or, dismissed, none.
TEST_F(KeyringTest, ALockedKeyringWaitsForTheUser)
{
    testsupport::XServer x(user_.root() / "xvfb.log");
    keyring_.OfferPrompter(x.Display());
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> answer; // xdotool commands after the window's id
        TKeyStore::TFound found;
    };
    const Case cases[] = {
        {"unlocked", testsupport::Keyring::Unlocking(), TKeyStore::TFound::Key},
        {"dismissed", testsupport::Keyring::Dismissing(), TKeyStore::TFound::Unreadable},
    };
    StoreSecret(kSoundKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lock();
        std::future<std::pair<TKeyStore::TFound, std::string>> loading = std::async(std::launch::async, [] {
            platform::TProtectionKey key;
            const TKeyStore::TFound found = platform::TKeyringStore().Load(key);
            return std::pair(found, found == TKeyStore::TFound::Key ? Bytes(key) : std::string());
        });
        // Should the prompt never come, ending the keyring ends the wait.
        struct EndIfWaiting {
            KeyringTest &test;
            std::future<std::pair<TKeyStore::TFound, std::string>> &loading;
            ~EndIfWaiting()
            {
                if (loading.valid() && loading.wait_for(0s) != std::future_status::ready)
                    test.StopKeyring();
            }
        } guard{*this, loading};

        std::string window;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !(window = keyring_.PromptWindow(x.Display())).empty(); }));
        EXPECT_EQ(loading.wait_for(0s), std::future_status::timeout) << "waits while the question is open";
        ASSERT_TRUE(keyring_.Answer(x.Display(), window, c.answer));
        const auto [found, key] = loading.get();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(key, c.found == TKeyStore::TFound::Key ? kSoundKey : "");
        EXPECT_EQ(Locked(), c.found != TKeyStore::TFound::Key);
    }
}

} // namespace
