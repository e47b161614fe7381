// The real Balvix under Xvfb with a tray host and a session bus of the test's
// own, against bvx-fake-provider and a real gnome-keyring-daemon: where the
// password's key lives as the desktop's keyring comes, goes and stays locked.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "DemoUser.h"
#include "FakeProviderProgram.h"
#include "Keyring.h"
#include "SessionBus.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "client/core/SettingsProc.h"
#include "platform/DataProtection.h"
#include "platform/DesktopKeyStore.h"
#include "platform/KeyringNote.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kUid = "1004527";

fs::path Made(const fs::path &dir)
{
    fs::create_directories(dir);
    return dir;
}
const std::string kSettingsWindow = "Настройки Balvix";

class KeyringEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client and the test's own reads of the store share the bus.
        user_.env().set("DBUS_SESSION_BUS_ADDRESS", bus_.Address());
        testsupport::StoreDemoUser();
        ASSERT_TRUE(fs::exists(KeyFile()));
    }

    testsupport::Subprocess StartClient(const std::string &log)
    {
        SaveUID("");
        const std::vector<std::string> env{"DISPLAY=" + desktop_.Display(), "QT_QPA_PLATFORM=xcb",
                                           "PONDIAL_SIM_DIR=" + (user_.root() / "pondial").string(), bus_.Env()};
        return testsupport::Subprocess({balvix_.string()}, e2e::LoggedTo(logs_ / log, env));
    }
    bool CardArrives() const
    {
        return testsupport::WaitUntil([] { return LoadUID() == kUid; }, 60s);
    }
    bool InTray() const
    {
        return testsupport::WaitUntil(
            [this] {
                return !desktop_.Run({"xdotool", "search", "--onlyvisible", "--class", "Balvix"}).empty();
            },
            30s);
    }
    bool Shown(const std::string &title) const
    {
        return !desktop_.Run({"xdotool", "search", "--onlyvisible", "--name", title}).empty();
    }
    // The client's status on the bus: its Internet line, nullopt when the
    // bus call is not answered.
    std::optional<std::string> AskedOverTheBus() const
    {
        return bus_.Call("org.balvix.Client1", "/org/balvix/Client1", "org.freedesktop.DBus.Properties.Get",
                         {"org.balvix.Client1", "Internet"});
    }
    std::string Logs() const { return e2e::Logs(logs_) + "\n--- keyring\n" + keyring_.Log(); }
    fs::path KeyFile() const { return user_.dataHome() / "BalvixClient" / "protect.key"; }
    fs::path Note() const { return platform::KeyringNotePath(KeyFile()); }
    std::optional<std::string> StoredLogin() const
    {
        auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
        auto value = hive ? hive->ReadValue(kSettingsKeyPath, "Login") : std::nullopt;
        return value ? std::optional<std::string>(value->data) : std::nullopt;
    }

    testsupport::TestUser user_;
    fs::path logs_ = Made(user_.root() / "logs");
    testsupport::FakeProvider provider_{user_.root()};
    fs::path balvix_ = e2e::InstallClientFor(user_.root() / "install", [this](int n) { return provider_.Server(n); });
    e2e::VirtualDesktop desktop_{logs_};
    testsupport::SessionBus bus_{user_.root() / "bus"};
    testsupport::Keyring keyring_{bus_, user_.root() / "keyring.log"};
};

} // namespace

// No keyring on the bus: the key file serves, as ever. Once a keyring
// answers, the key moves into it at the next start and the file goes; a
// start that then finds no keyring loses the password only: the login is
// kept, nothing goes to the provider, and the settings dialog asks for it.
TEST_F(KeyringEndToEnd, TheKeyFollowsTheKeyringAndALostOneCostsThePasswordOnly)
{
    const std::string fileKey = testsupport::ReadFile(KeyFile());
    {
        SCOPED_TRACE("no keyring");
        testsupport::Subprocess client = StartClient("balvix-no-keyring.log");
        ASSERT_TRUE(CardArrives()) << Logs();
        EXPECT_EQ(testsupport::ReadFile(KeyFile()), fileKey);
        EXPECT_FALSE(fs::exists(Note()));
    }
    ASSERT_TRUE(keyring_.Start()) << keyring_.Log();
    {
        SCOPED_TRACE("a keyring answers");
        testsupport::Subprocess client = StartClient("balvix-keyring.log");
        ASSERT_TRUE(CardArrives()) << Logs();
        ASSERT_TRUE(testsupport::WaitUntil([this] { return !fs::exists(KeyFile()); }, 30s)) << Logs();
        EXPECT_TRUE(fs::exists(Note()));
        EXPECT_EQ(keyring_.StoredSecret(), fileKey);
        EXPECT_EQ(keyring_.ItemCount(), 1) << keyring_.Items();
    }
    {
        SCOPED_TRACE("the keyring holds the key");
        testsupport::Subprocess client = StartClient("balvix-keyring-again.log");
        ASSERT_TRUE(CardArrives()) << Logs();
        EXPECT_FALSE(fs::exists(KeyFile()));
    }
    keyring_.Stop();
    {
        SCOPED_TRACE("the keyring is gone");
        const size_t requests = provider_.Requests();
        testsupport::Subprocess client = StartClient("balvix-keyring-gone.log");
        ASSERT_TRUE(testsupport::WaitUntil([this] { return Shown(kSettingsWindow); }, 60s)) << Logs();
        EXPECT_TRUE(client.Running());
        EXPECT_NE(
            testsupport::ReadFile(logs_ / "balvix-keyring-gone.log").find("не удалось прочитать сохранённый пароль"),
            std::string::npos)
            << Logs();
        EXPECT_EQ(StoredLogin(), "demo");
        EXPECT_EQ(provider_.Requests(), requests);
        EXPECT_EQ(LoadUID(), "");
        EXPECT_FALSE(fs::exists(KeyFile())) << "no key is made before the password is given again";
    }
}

// A locked keyring asks the user to unlock it. Meanwhile the icon is in the
// tray, the bus answers and no request goes to the provider; the refresh
// follows the unlock.
TEST_F(KeyringEndToEnd, ALockedKeyringHoldsTheRefreshAndNothingElse)
{
    ASSERT_TRUE(keyring_.Start()) << keyring_.Log();
    // The key moves in as a start would move it.
    ASSERT_TRUE(platform::DesktopKeyStore());
    ASSERT_FALSE(fs::exists(KeyFile()));
    ASSERT_TRUE(keyring_.Lock());
    keyring_.OfferPrompter(desktop_.Display());

    testsupport::Subprocess client = StartClient("balvix-locked.log");
    std::string prompt;
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return !(prompt = keyring_.PromptWindow(desktop_.Display())).empty(); }, 60s))
        << Logs();
    EXPECT_TRUE(InTray()) << Logs();
    EXPECT_TRUE(testsupport::WaitUntil([this] { return AskedOverTheBus().has_value(); }, 30s)) << Logs();
    EXPECT_TRUE(bus_.Call("org.balvix.Client1", "/org/balvix/Client1", "org.balvix.Client1.Refresh").has_value());
    EXPECT_EQ(provider_.Requests(), 0u);
    EXPECT_EQ(LoadUID(), "");

    ASSERT_TRUE(keyring_.Answer(desktop_.Display(), prompt, testsupport::Keyring::Unlocking()));
    ASSERT_TRUE(CardArrives()) << Logs();
    EXPECT_EQ(keyring_.Locked(), false);
    EXPECT_TRUE(client.Running());
}
