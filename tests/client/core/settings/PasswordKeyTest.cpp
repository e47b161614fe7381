// The password's key as the running client holds it, against a real
// gnome-keyring-daemon on a session bus of the test's own: what is decided at
// once, what waits for the keyring's answer, and where a new key ends up.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keyring.h"
#include "SessionBus.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "client/core/PasswordKey.h"
#include "platform/DataProtection.h"
#include "platform/DesktopKeyStore.h"
#include "platform/KeyringNote.h"
#include "platform/KeyringStore.h"

namespace fs = std::filesystem;
using platform::TKeyStore;

namespace {

// The UI thread's queue as the test has it: the test runs what was posted.
class TestQueue final : public TUiQueue {
public:
    void Post(std::function<void()> task) override
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs what was posted; false when nothing was.
    bool RunPosted()
    {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto &task : tasks)
            task();
        return !tasks.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

class PasswordKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_.env().set("DBUS_SESSION_BUS_ADDRESS", bus_.Address());
        ASSERT_TRUE(keyring_.Start()) << keyring_.Log();
    }

    std::shared_ptr<TPasswordKey> Key() const
    {
        return std::make_shared<TPasswordKey>(
            KeyFile(), [](const fs::path &keyFile) { return platform::DesktopKeyStore(keyFile); });
    }
    // Waits until a worker posted its answer, and takes it.
    bool Answered()
    {
        return testsupport::WaitUntil([this] { return queue_.RunPosted(); });
    }
    fs::path KeyFile() const { return user_.dataHome() / "BalvixClient" / "protect.key"; }

    testsupport::TestUser user_;
    testsupport::SessionBus bus_{user_.root() / "bus"};
    testsupport::Keyring keyring_{bus_, user_.root() / "keyring.log"};
    TestQueue queue_;
};

} // namespace

// No key anywhere: known at once. The key made for the first password goes
// into the key file and from there into the keyring, while the program goes
// on with it.
TEST_F(PasswordKeyTest, ANewKeyIsMadeInTheFileAndMovesIntoTheKeyring)
{
    const auto key = Key();
    key->Ask(queue_, [] { ADD_FAILURE() << "nothing was pending"; });
    ASSERT_FALSE(key->Pending());
    const platform::TDataProtection protection(key);
    const std::string blob = protection.Protect("changeme");
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_TRUE(platform::KeyringNoted(KeyFile()));
    EXPECT_EQ(keyring_.StoredSecret().value_or("").size(), platform::TProtectionKey::kSize);
    EXPECT_EQ(key->Place(), platform::KeyringPlace());
    EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");

    // The next start waits for the keyring, then has the same key.
    const auto next = Key();
    bool answered = false;
    next->Ask(queue_, [&] { answered = true; });
    ASSERT_TRUE(next->Pending());
    platform::TProtectionKey none;
    EXPECT_THROW(next->Load(none), KeyPendingError);
    const platform::TDataProtection again(next);
    EXPECT_THROW(again.Protect("given meanwhile"), KeyPendingError);
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(answered);
    EXPECT_EQ(again.Unprotect(blob).Plain, "changeme");
}

// The keyring that held the key is gone: the key counts as unreadable, and
// the password given again goes under a key file (nothing asks a keyring
// that is not there), which moves in once a keyring answers again.
TEST_F(PasswordKeyTest, AKeyringGoneGivesAnUnreadableKeyAndTheNextKeyGoesToTheFile)
{
    platform::TDataProtection(platform::DesktopKeyStore()).Protect("changeme");
    ASSERT_TRUE(platform::KeyringNoted(KeyFile()));
    ASSERT_FALSE(fs::exists(KeyFile()));
    keyring_.Stop();

    const auto key = Key();
    key->Ask(queue_, {});
    ASSERT_TRUE(key->Pending());
    ASSERT_TRUE(Answered());
    platform::TProtectionKey none;
    EXPECT_EQ(key->Load(none), TKeyStore::TFound::Unreadable);
    const platform::TDataProtection protection(key);
    const std::string blob = protection.Protect("given again");
    EXPECT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(protection.Unprotect(blob).Plain, "given again");
    const std::string fileKey = testsupport::ReadFile(KeyFile());
    // The move finds no keyring: the file stays.
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(fs::exists(KeyFile()));

    ASSERT_TRUE(keyring_.Start()) << keyring_.Log();
    const auto back = Key();
    back->Ask(queue_, {});
    EXPECT_FALSE(back->Pending()) << "the file's key is known at once";
    EXPECT_EQ(platform::TDataProtection(back).Unprotect(blob).Plain, "given again");
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(keyring_.StoredSecret(), fileKey);
    EXPECT_EQ(keyring_.ItemCount(), 1) << keyring_.Items();
}

// A key file that cannot be read now (its folder is a file) is no lost key:
// every use says why, and nothing is moved aside or made in its place.
TEST_F(PasswordKeyTest, AKeyFileThatCannotBeReadIsSaidNotReplaced)
{
    testsupport::WriteFile(KeyFile().parent_path(), "not a folder");
    const auto key = Key();
    key->Ask(queue_, {});
    EXPECT_FALSE(key->Pending());
    const platform::TDataProtection protection(key);
    EXPECT_THROW(protection.Protect("changeme"), platform::ProtectionError);
    EXPECT_TRUE(protection.Unprotect(std::string("BVXP\x01") + std::string(40, 'x')).KeyUnreadable);
    EXPECT_EQ(testsupport::ReadFile(KeyFile().parent_path()), "not a folder");
    EXPECT_FALSE(queue_.RunPosted()) << "no worker was started";
}
