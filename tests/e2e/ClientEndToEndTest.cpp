// The real Balvix under Xvfb with a tray host, against bvx-fake-provider: a
// stored user starts, the card arrives and its account number is stored; a
// second start ends at once and leaves everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Desktop.h"
#include "DemoUser.h"
#include "FakeProviderProgram.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "bvx/Version.h"
#include "client/core/SettingsProc.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<std::string> Stored(const char *name)
{
    auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
    if (!hive)
        return std::nullopt;
    auto value = hive->ReadValue(kSettingsKeyPath, name);
    return value ? std::optional<std::string>(value->data) : std::nullopt;
}

} // namespace

TEST(ClientEndToEnd, StoredUserGetsTheCardAndASecondStartEndsAtOnce)
{
    testsupport::TestUser user;
    const fs::path logs = user.root() / "logs";
    fs::create_directories(logs);
    testsupport::FakeProvider provider(user.root());
    const fs::path balvix =
        e2e::InstallClientFor(user.root() / "install", [&provider](int n) { return provider.Server(n); });
    e2e::VirtualDesktop desktop(logs);

    testsupport::StoreDemoUser();
    ASSERT_EQ(LoadUID(), "");

    const std::vector<std::string> env{"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb",
                                       "PONDIAL_SIM_DIR=" + (user.root() / "pondial").string()};
    testsupport::Subprocess first({balvix.string()}, e2e::LoggedTo(logs / "balvix-first.log", env));
    ASSERT_TRUE(testsupport::WaitUntil([] { return LoadUID() == "1004527"; }, 60s)) << e2e::Logs(logs);
    EXPECT_EQ(Stored("Version"), std::optional<std::string>(bvx::kVersion));
    EXPECT_TRUE(first.Running());
    // In the tray, with no window on the screen.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return !desktop.Run({"xdotool", "search", "--onlyvisible", "--class", "Balvix"}).empty();
        },
        30s))
        << e2e::Logs(logs);
    EXPECT_EQ(desktop.Run({"xdotool", "search", "--onlyvisible", "--name", "Balvix - информация о балансе"}), "");
    // An idle client never loads the browser engine.
    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(first.Pid()) + "/maps");
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(maps.find("WebEngine"), std::string::npos);

    // The second start must not write: take away what every start writes.
    platform::Hive::Open(platform::Hive::Mode::ExistingOnly)->DeleteValue(kSettingsKeyPath, "Version");
    const size_t requestsBefore = provider.Requests();
    testsupport::Subprocess second({balvix.string()}, e2e::LoggedTo(logs / "balvix-second.log", env));
    const std::optional<int> status = second.WaitExit(60s);
    ASSERT_TRUE(status.has_value()) << "the second instance is still running\n" << e2e::Logs(logs);
    EXPECT_EQ(*status, 0) << e2e::Logs(logs);
    EXPECT_EQ(Stored("Version"), std::nullopt);
    EXPECT_EQ(provider.Requests(), requestsBefore);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(LoadUID(), "1004527");
}
