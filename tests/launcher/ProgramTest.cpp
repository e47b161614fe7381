// The real BvxLauncher program in an install directory of its own. Its waits
// are the compiled-in ones, so these runs take paths that end without the
// 20-second wait, or end a launcher that sits in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "platform/InstanceLock.h"

namespace {

using namespace std::chrono_literals;
using namespace launchertest;
using testing::IsEmpty;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        user.env().unset("DISPLAY"); // errors go to standard error only
        user.env().unset("WAYLAND_DISPLAY");
        fs::copy_file(testsupport::BinDir() / "BvxLauncher", launcher);
        install.PlaceClient("installed");
        install.Trust(maker);
    }

    pid_t Start() { return StartProgram({launcher.string()}, user.root() / "launcher.log"); }

    // The client's starts once count of them arrived (it runs on its own).
    std::vector<std::string> ClientStarts(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (install.ClientStarts().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return install.ClientStarts();
    }

    // Ends a launcher that sits in its wait.
    static void Stop(pid_t pid)
    {
        kill(pid, SIGTERM);
        WaitForExit(pid);
    }

    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    fs::path launcher = install.File("BvxLauncher");
    SigningKey maker{user.root() / "maker"};
};

TEST_F(ProgramTest, UpdatesOffStartsTheClientClearsTheFlagAndKeepsStagedFiles)
{
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 0);
    WriteDword("SuccesNewDownload", 1);
    install.Stage("Balvix", install.ClientScript("new"), maker, "1.0.3");

    EXPECT_EQ(WaitForExit(Start()), 0) << ReadFile(user.root() / "launcher.log");
    const auto starts = ClientStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_THAT(starts[0], testing::EndsWith("tag=installed"));
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_EQ(install.StagedNames(), (std::vector<std::string>{"Balvix.minisig.update", "Balvix.update"}));
}

TEST_F(ProgramTest, ErrorWithAnUnreachableDisplayEndsNormally)
{
    // A hive that cannot be made: the launcher reports it and ends; the box
    // cannot reach the display, which must not take the launcher down.
    WriteFile(user.configHome() / "BalvixClient", "not a folder");
    user.env().set("DISPLAY", ":987");
    user.env().unset("QT_QPA_PLATFORM"); // the desktop's own platform, as at logon

    EXPECT_EQ(WaitForExit(Start()), 1) << ReadFile(user.root() / "launcher.log");
    EXPECT_THAT(ReadFile(user.root() / "launcher.log"), testing::HasSubstr("BalvixClient"));
    EXPECT_EQ(ClientStarts(1).size(), 1u);
}

TEST_F(ProgramTest, SecondLauncherEndsAtOnceTouchingNothing)
{
    ASSERT_EQ(platform::AcquireInstanceLock("BvxLauncher555"), platform::LockResult::Acquired);
    EXPECT_EQ(WaitForExit(Start()), 0);
    EXPECT_FALSE(HiveExists()) << "not even the hive was created";
    EXPECT_THAT(install.ClientStarts(), IsEmpty());
}

TEST_F(ProgramTest, TwoLaunchersStartedTogetherStartOneClient)
{
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 1); // the launcher that runs sits 20 s in its wait
    const pid_t pids[] = {Start(), Start()};

    // The other one ends at once; then the client of the running one is awaited and that one ended.
    pid_t first = 0;
    int status = 0;
    while (!first) {
        for (pid_t pid : pids) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                first = pid;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 0);
    const auto starts = ClientStarts(1);
    Stop(first == pids[0] ? pids[1] : pids[0]);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(install.ClientStarts().size(), 1u);
}

TEST_F(ProgramTest, ReplacesItsOwnRunningFile)
{
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 1);
    WriteDword("SuccesNewDownload", 1);
    const std::string newLauncher = ReadFile(launcher) + "release 1.0.3";
    install.Stage("BvxLauncher", newLauncher, maker, "1.0.3");

    const pid_t pid = Start();
    ASSERT_EQ(ClientStarts(1).size(), 1u); // installation comes before the client's start
    Stop(pid);
    EXPECT_TRUE(ReadFile(launcher) == newLauncher);
    EXPECT_EQ(PermissionsOf(launcher), fs::perms(0755));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

} // namespace
