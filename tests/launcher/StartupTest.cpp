// The launcher's whole pass, driven in-process with short waits against a
// real loopback repository, a real hive and a client that records its starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "launcher/LauncherStart.h"
#include "launcher/LauncherValues.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"

namespace {

using namespace std::chrono_literals;
using namespace launchertest;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Names = std::vector<std::string>;

class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(repoDir);
        install.SetRepository(repo.BaseAddress());
        install.Trust(maker);
        install.PlaceClient("installed");
        WriteText("Version", "1.0.2");
        Publish("bvx.vers", "1.0.2\r\n");
    }

    void Publish(const std::string &name, const std::string &bytes) { WriteFile(repoDir / name, bytes); }

    // A release: the version file, the list naming every file and its
    // signature, and the signed files.
    void PublishRelease(const std::string &version, const std::vector<std::pair<std::string, std::string>> &files)
    {
        std::string list;
        for (const auto &[name, bytes] : files) {
            Publish(name, bytes);
            maker.Sign(repoDir / name, repoDir / (name + ".minisig"), TrustedComment(name, version));
            list += name + "\r\n" + name + ".minisig\r\n";
        }
        Publish("dwn.list", list);
        Publish("bvx.vers", version + "\r\n");
    }

    TLauncherEnd Run(const std::function<void(TLauncherParams &)> &adjust = {})
    {
        TLauncherParams params;
        params.ExeDir = install.ExeDir();
        params.CheckDelay = 1ms;
        params.DataWait = 300ms;
        params.ShowError = [this](const std::string &text) { shown.push_back(text); };
        if (systemInstall)
            params.CanUpdateDir = [](const std::string &) { return false; };
        if (adjust)
            adjust(params);
        return RunLauncher(params);
    }

    // The starts the client recorded, once count of them have arrived (the
    // client runs on its own after the launcher started it).
    Names ClientStarts(size_t count)
    {
        testsupport::WaitUntil([&] { return install.ClientStarts().size() >= count; }, 30s);
        return install.ClientStarts();
    }

    // The tag of the one client started.
    std::string StartedClient()
    {
        const auto starts = ClientStarts(1);
        if (starts.size() != 1)
            return "started " + std::to_string(starts.size()) + " times";
        return starts[0].substr(starts[0].find("tag=") + 4);
    }

    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    fs::path repoDir = user.root() / "repo";
    fake::FakeRepository repo{repoDir};
    SigningKey maker{user.root() / "maker"};
    Names shown;
    bool systemInstall = false; // the install directory is one the user cannot write
};

struct PassCase {
    std::string what;
    std::optional<uint32_t> autoupdate; // nullopt: no such value
    std::optional<uint32_t> flag;
    bool staged;        // a signed new client waits in the staging directory
    bool newerRelease;  // the repository holds 1.0.4 with libpondial.so
    std::string client; // which client was started
    uint32_t flagAfter;
    Names stagedAfter;
    Names requests;
    bool systemInstall = false;
};

const Names kStagedClient = {"Balvix.minisig.update", "Balvix.update"};
const Names kStagedRelease = {"libpondial.so.minisig.update", "libpondial.so.update"};
const Names kFullCheck = {"bvx.vers", "dwn.list", "libpondial.so", "libpondial.so.minisig"};

const PassCase kPasses[] = {
    {"updates off, ready flag 1", 0, 1, true, true, "installed", 0, kStagedClient, {}},
    {"no Autoupdate value", std::nullopt, 1, true, true, "installed", 0, kStagedClient, {}},
    {"first start", 1, std::nullopt, false, false, "installed", 0, {}, {"bvx.vers"}},
    {"first start, newer release", 1, std::nullopt, false, true, "installed", 1, kStagedRelease, kFullCheck},
    {"flag 0, no newer release", 1, 0, false, false, "installed", 0, {}, {"bvx.vers"}},
    {"flag 0 keeps staged files", 1, 0, true, false, "installed", 0, kStagedClient, {"bvx.vers"}},
    {"flag 0, newer release", 1, 0, false, true, "installed", 1, kStagedRelease, kFullCheck},
    {"flag 1 installs before the start", 1, 1, true, false, "new", 0, {}, {"bvx.vers"}},
    {"flag 1, newer release", 1, 1, true, true, "new", 1, kStagedRelease, kFullCheck},
    {"any non-zero flag counts", 1, 7, true, false, "new", 0, {}, {"bvx.vers"}},
    // The package manager updates a system-wide installation: nothing is
    // installed or fetched there, and nobody is bothered with a box.
    {"system install, ready flag 1, newer release", 1, 1, true, true, "installed", 0, kStagedClient, {}, true},
    {"system install, first start, newer release", 1, std::nullopt, false, true, "installed", 0, {}, {}, true},
    {"system install, updates off", 0, 1, true, true, "installed", 0, kStagedClient, {}, true},
};

TEST_F(StartupTest, PassTable)
{
    for (const auto &c : kPasses) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser passUser; // a hive and a lock of its own
        WriteText("Version", "1.0.2");
        if (c.autoupdate)
            WriteDword("Autoupdate", *c.autoupdate);
        if (c.flag)
            WriteDword("SuccesNewDownload", *c.flag);
        fs::remove_all(install.Staging());
        fs::remove(install.StartRecord());
        install.PlaceClient("installed");
        if (c.staged)
            install.Stage("Balvix", install.ClientScript("new"), maker, "1.0.3");
        if (c.newerRelease)
            PublishRelease("1.0.4", {{"libpondial.so", "library 1.0.4"}});
        else
            Publish("bvx.vers", "1.0.2\r\n");
        repo.Log().Clear();
        systemInstall = c.systemInstall;

        EXPECT_EQ(Run(), TLauncherEnd::Done);
        EXPECT_EQ(StartedClient(), c.client);
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), c.flagAfter);
        EXPECT_EQ(install.StagedNames(), c.stagedAfter);
        EXPECT_EQ(repo.RequestedNames(), c.requests);
        EXPECT_THAT(shown, IsEmpty());
        if (c.systemInstall && !c.staged) {
            EXPECT_FALSE(fs::exists(install.Staging())) << "nothing is created in a system-wide installation";
        }
    }
}

TEST_F(StartupTest, ClientStartsWithoutArgumentsInASessionOfItsOwn)
{
    ASSERT_EQ(Run(), TLauncherEnd::Done);
    const auto starts = ClientStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    int args = -1, pid = 0, sid = 0;
    ASSERT_EQ(std::sscanf(starts[0].c_str(), "args=%d pid=%d sid=%d", &args, &pid, &sid), 3) << starts[0];
    EXPECT_EQ(args, 0);
    EXPECT_EQ(sid, pid) << "the client leads a session of its own";
}

TEST_F(StartupTest, FlagOneWithAnEmptyOrMissingStagingDirectoryInstallsNothing)
{
    WriteDword("Autoupdate", 1);
    for (bool folder : {false, true}) {
        fs::remove_all(install.Staging());
        if (folder)
            fs::create_directories(install.Staging());
        fs::remove(install.StartRecord());
        WriteDword("SuccesNewDownload", 1);
        EXPECT_EQ(Run(), TLauncherEnd::Done);
        EXPECT_EQ(StartedClient(), "installed");
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
        EXPECT_EQ(fs::exists(install.Staging()), folder) << "no newer version: the folder is not created";
    }
}

TEST_F(StartupTest, FirstReadCreatesTheFlagAsZero)
{
    testsupport::TestUser newUser;
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(ReadAutoupdate()) << "reading the permission creates nothing";
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(ReadDownloadFlag());
    const auto flag = ReadAppValue("SuccesNewDownload");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->type, platform::REG_DWORD);
    EXPECT_EQ(platform::DecodeDword(*flag), 0u);
    SetDownloadFlag();
    EXPECT_TRUE(ReadDownloadFlag());
    ClearDownloadFlag();
    EXPECT_FALSE(ReadDownloadFlag());
    WriteText("SuccesNewDownload", "1");
    EXPECT_FALSE(ReadDownloadFlag()) << "a value of another type is no ready flag";
}

TEST_F(StartupTest, FailedListOrFileLeavesTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}, {"help.html", "help"}});

    repo.SetFault("dwn.list", fake::FileFault::NotFound);
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list"));
    EXPECT_TRUE(fs::is_directory(install.Staging()));
    EXPECT_THAT(install.StagedNames(), IsEmpty());

    repo.SetFault("dwn.list", fake::FileFault::None);
    repo.SetFault("help.html", fake::FileFault::ServerError);
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(install.StagedNames(), UnorderedElementsAre("libpondial.so.update", "libpondial.so.minisig.update",
                                                            "help.html.minisig.update"));
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, UnreachableRepositoryEndsQuietly)
{
    WriteDword("Autoupdate", 1);
    repo.SetRefusing(true);
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_FALSE(fs::exists(install.Staging()));
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, StagingDirectoryThatCannotBeCreatedIsReported)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    WriteFile(install.Staging(), "a file where the folder belongs");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    EXPECT_THAT(shown, ElementsAre(std::generic_category().message(ENOTDIR)));
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers"));
}

TEST_F(StartupTest, StagedFileThatCannotBeStoredIsReportedAndEndsTheRun)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}, {"help.html", "help"}});
    fs::create_directories(install.Staging() / "libpondial.so.update");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    EXPECT_THAT(shown, ElementsAre(std::generic_category().message(EISDIR)));
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "libpondial.so"))
        << "nothing after the failed file is fetched";
}

TEST_F(StartupTest, HiveThatCannotBeWrittenIsReportedAfterTheClientStarts)
{
    testsupport::TestUser brokenUser;
    WriteFile(brokenUser.configHome() / "BalvixClient", "a file where the hive's folder belongs");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_THAT(repo.RequestedNames(), IsEmpty());
}

TEST_F(StartupTest, MissingClientDoesNotStopThePass)
{
    WriteDword("Autoupdate", 1);
    fs::remove(install.File("Balvix"));
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
}

TEST_F(StartupTest, StagedFilesOfAnUnfinishedCheckAreInstalledWithTheNextSet)
{
    WriteDword("Autoupdate", 1);
    // A check staged 1.0.3's library but one of its files failed: flag 0.
    install.Stage("libpondial.so", "library 1.0.3", maker, "1.0.3");
    install.Stage("help.html", "help 1.0.3", maker, "1.0.3");
    // The next check stages 1.0.4's client completely.
    PublishRelease("1.0.4", {{"Balvix", install.ClientScript("1.0.4")}});
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
    EXPECT_EQ(StartedClient(), "installed"); // its record is written before the next pass begins

    fs::remove(install.StartRecord());
    Publish("bvx.vers", "1.0.2\r\n");
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "1.0.4");
    EXPECT_EQ(ReadFile(install.File("libpondial.so")), "library 1.0.3");
    EXPECT_EQ(ReadFile(install.File("help.html")), "help 1.0.3");
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(StartupTest, PassDeadlineEndsATricklingReleaseWithTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    fake::HostileOptions trickle;
    trickle.trickleInterval = 100ms;
    repo.SetHostile("libpondial.so", fake::Hostile::Trickle, trickle);
    EXPECT_EQ(Run([](TLauncherParams &params) {
                  params.DataWait = 30s; // never reached by a byte every 100 ms
                  params.PassTime = 4s;
              }),
              TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "libpondial.so"));
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, ListedFileBeyondTheCapLeavesTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", std::string(5000, 'l')}, {"help.html", "help"}});
    EXPECT_EQ(Run([](TLauncherParams &params) { params.MaxFileSize = 4096; }), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(install.StagedNames(),
                UnorderedElementsAre("libpondial.so.minisig.update", "help.html.update", "help.html.minisig.update"));
    EXPECT_THAT(shown, IsEmpty());
}

TEST(LauncherParams, DownloadBoundsDefaultTo256MiBAnd30Minutes)
{
    const TLauncherParams params;
    EXPECT_EQ(params.MaxFileSize, 256u * 1024 * 1024);
    EXPECT_EQ(params.PassTime, std::chrono::minutes(30));
}

} // namespace
