// The real BvxLauncher program in an install directory of its own. Its waits
// are the compiled-in ones, so these runs take paths that end without the
// 20-second wait, or end a launcher that sits in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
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

    testsupport::Subprocess Start()
    {
        testsupport::SubprocessOptions output;
        output.output = testsupport::Stream::File(user.root() / "launcher.log");
        output.errors = testsupport::Stream::Output();
        return testsupport::Subprocess({launcher.string()}, output);
    }

    // The client's starts once count of them arrived (it runs on its own).
    std::vector<std::string> ClientStarts(size_t count)
    {
        testsupport::WaitUntil([&] { return install.ClientStarts().size() >= count; }, 60s);
        return install.ClientStarts();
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

    EXPECT_EQ(Start().Wait(), 0) << ReadFile(user.root() / "launcher.log");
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

    EXPECT_EQ(Start().Wait(), 1) << ReadFile(user.root() / "launcher.log");
    EXPECT_THAT(ReadFile(user.root() / "launcher.log"), testing::HasSubstr("BalvixClient"));
    EXPECT_EQ(ClientStarts(1).size(), 1u);
}

TEST_F(ProgramTest, SecondLauncherEndsAtOnceTouchingNothing)
{
    ASSERT_EQ(platform::AcquireInstanceLock("BvxLauncher555"), platform::LockResult::Acquired);
    EXPECT_EQ(Start().Wait(), 0);
    EXPECT_FALSE(HiveExists()) << "not even the hive was created";
    EXPECT_THAT(install.ClientStarts(), IsEmpty());
}

TEST_F(ProgramTest, TwoLaunchersStartedTogetherStartOneClient)
{
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 1); // the launcher that runs sits 20 s in its wait
    testsupport::Subprocess launchers[] = {Start(), Start()};

    // The other one ends at once; then the client of the running one is awaited and that one ended.
    std::optional<int> status;
    testsupport::Subprocess *running = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (int i : {0, 1}) {
            if ((status = launchers[i].WaitExit(0ms))) {
                running = &launchers[1 - i];
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(status, 0);
    const auto starts = ClientStarts(1);
    running->Stop();
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(install.ClientStarts().size(), 1u);
}

TEST_F(ProgramTest, ReplacesItsOwnRunningFile)
{
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 1);
    WriteDword("SuccesNewDownload", 1);
    const std::string newLauncher = ReadFile(launcher) + "release 1.0.3";
    install.StageRelease("1.0.3", {{"BvxLauncher", newLauncher}}, maker);

    testsupport::Subprocess running = Start();
    ASSERT_EQ(ClientStarts(1).size(), 1u); // installation comes before the client's start
    running.Stop();
    EXPECT_TRUE(ReadFile(launcher) == newLauncher);
    EXPECT_EQ(PermissionsOf(launcher), fs::perms(0755));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

// XDG_RUNTIME_DIR unset, and the lock file in /tmp made beforehand by another
// user: the launcher cannot take its lock, starts the client and ends without
// installing, fetching or touching the ready flag. The run gets a /tmp of its
// own (a private mount namespace), so that no other lock of this machine is
// touched.
TEST_F(ProgramTest, LockFileOfAnotherUserInTmpLeavesOnlyTheClientStart)
{
    if (getuid() != 0 || testsupport::Run({"unshare", "-m", "true"}, {},
                                          [] {
                                              testsupport::SubprocessOptions quiet;
                                              quiet.searchPath = true;
                                              quiet.errors = testsupport::Stream::Null();
                                              return quiet;
                                          }())
                                 .status != 0)
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    WriteText("Version", "1.0.2");
    WriteDword("Autoupdate", 1);
    WriteDword("SuccesNewDownload", 1);
    install.StageRelease("1.0.3", {{"Balvix", install.ClientScript("new")}}, maker);
    const auto staged = install.StagedNames();

    // The test's own folders are put back into the private /tmp.
    const std::string script = "set -e\n"
                               "mount --make-rprivate /\n"
                               "exec 3<\"$1\"\n"
                               "mount -t tmpfs tmpfs /tmp\n"
                               "mkdir -p \"$1\"\n"
                               "mount -c --bind /proc/self/fd/3 \"$1\"\n"
                               "exec 3<&-\n"
                               "lock=/tmp/BvxLauncher555-$(id -u).lock\n"
                               ": > \"$lock\"\n"
                               "chown 65534:65534 \"$lock\"\n"
                               "exec env -u XDG_RUNTIME_DIR \"$2\"\n";
    testsupport::SubprocessOptions options;
    options.searchPath = true;
    options.output = testsupport::Stream::File(user.root() / "launcher.log");
    options.errors = testsupport::Stream::Output();
    testsupport::Subprocess run({"unshare", "-m", "sh", "-c", script, "sh", user.root().string(), launcher.string()},
                                options);
    EXPECT_EQ(run.Wait(), 1) << ReadFile(user.root() / "launcher.log");
    EXPECT_THAT(ReadFile(user.root() / "launcher.log"), testing::HasSubstr("cannot take the instance lock"));
    const auto starts = ClientStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_THAT(starts[0], testing::EndsWith("tag=installed"));
    EXPECT_EQ(install.StagedNames(), staged);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
}

} // namespace
