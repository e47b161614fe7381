// The launcher's whole pass, driven in-process with short waits against a
// real loopback repository, a real hive and a client that records its starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "launcher/LauncherStart.h"
#include "launcher/LauncherValues.h"
#include "launcher/UpdateText.h"
#include "platform/InstanceLock.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"
#include "tools/TlsFront.h"

namespace {

using namespace std::chrono_literals;
using namespace launchertest;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Names = std::vector<std::string>;

// Each test prepares the hive, the install directory and the repository, then calls Run() once per
// launcher start. All three outlive a pass, so a second Run() meets what the first left. The
// messages in shown and told and the repository's log add up over passes too, and the log is
// cleared where a test wants one pass alone.
class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(repoDir);
        install.SetRepository(repo.BaseAddress());
        install.Trust(maker);
        install.PlaceClient("installed");
        WriteText("Version", "1.0.2");
        // The repository starts out with the version the hive names, so a test that publishes
        // nothing else sees no newer release.
        PublishCurrent();
    }

    void Publish(const std::string &name, const std::string &bytes) { published.Publish(name, bytes); }
    void PublishRelease(const std::string &version, const ReleaseContent &files)
    {
        published.PublishRelease(version, files);
    }
    // The installed release 1.0.2, still current.
    void PublishCurrent() { PublishRelease("1.0.2", {{"libpondial.so", "library 1.0.2"}}); }
    // A null key means the maker's. Signing again replaces the signature PublishRelease made, so
    // this has to come after it.
    void SignPublished(const std::string &name, const std::string &comment, const SigningKey *key = nullptr)
    {
        published.SignPublished(name, comment, key);
    }
    void SignList(const SigningKey &key, const std::string &comment) { published.SignList(key, comment); }

    // Runs one pass to its end in this process. What it leaves in the hive and the folders can be
    // checked at once, but the client writes its record on its own time and has to be awaited with
    // ClientStarts().
    TLauncherEnd Run(const std::function<void(TLauncherParams &)> &adjust = {})
    {
        TLauncherParams params;
        params.ExeDir = install.ExeDir();
        params.CheckDelay = 1ms;
        params.DataWait = 300ms;
        // Messages are collected instead of shown, so a test can check both their text and that
        // there were none.
        params.ShowError = [this](const std::string &text) { shown.push_back(text); };
        params.ShowNotice = [this](const std::string &text) { told.push_back(text); };
        params.LogonDir = logonDir.string();
        fs::create_directories(logonDir);
        // The marker is set or removed before every pass because the tables switch systemInstall
        // between rows while using one install directory. Removing a marker that is not there is
        // no error.
        if (systemInstall)
            WriteFile(install.File("installed-by-package"), "");
        else
            fs::remove(install.File("installed-by-package"));
        // Comes after the defaults above, so a test can replace any of them.
        if (adjust)
            adjust(params);
        return RunLauncher(params);
    }

    // The starts the client recorded, once count of them have arrived (the
    // client runs on its own after the launcher started it).
    Names ClientStarts(size_t count)
    {
        // The result of the wait is not used: after 30 seconds the starts found so far are
        // returned, and the caller's own check of them fails. The record is read again, so a
        // surplus start already written shows up as well.
        testsupport::WaitUntil([&] { return install.ClientStarts().size() >= count; }, 30s);
        return install.ClientStarts();
    }

    // The tag of the one client started.
    std::string StartedClient()
    {
        // A wrong number of starts comes back as text. The caller's comparison then fails with a
        // readable message, and starts[0] is not touched when there is none.
        const auto starts = ClientStarts(1);
        if (starts.size() != 1)
            return "started " + std::to_string(starts.size()) + " times";
        // The 4 is the length of "tag=". Records of ClientScript() have that field; those of
        // ClientSeeing() do not, so tests using the latter compare whole records.
        return starts[0].substr(starts[0].find("tag=") + 4);
    }

    // Declared first because the folders below lie under its root, and so destroyed last.
    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    fs::path repoDir = user.root() / "repo";
    fake::FakeRepository repo{repoDir};
    SigningKey maker{user.root() / "maker"};
    SigningKey stranger{user.root() / "stranger"};
    // Keeps a reference to maker, not a copy, so maker has to be declared before it.
    ReleaseFolder published{repoDir, maker};
    fs::path logonDir = user.root() / "logon";
    Names shown;
    Names told;
    bool systemInstall = false; // the install directory is one the user cannot write
};

// One row of the table: the state before a pass, then what must be true after it. The names are
// compared in order, sorted ones for the staging directory and the order of asking for the
// requests.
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

// Byte order puts "Balvix" before "dwn.list", and "minisig.update" before "update". The constants
// have to follow it to equal StagedNames().
const Names kStagedClient = {"Balvix.minisig.update", "Balvix.update", "dwn.list", "dwn.list.minisig"};
const Names kStagedRelease = {"dwn.list", "dwn.list.minisig", "libpondial.so.minisig.update", "libpondial.so.update"};
// A check asks for the signed list even when the version file names nothing newer, so these three
// requests are the least a check makes here when nothing fails.
const Names kCheck = {"bvx.vers", "dwn.list", "dwn.list.minisig"};
const Names kFullCheck = {"bvx.vers", "dwn.list", "dwn.list.minisig", "libpondial.so", "libpondial.so.minisig"};

// In the row "flag 1, newer release" the staged 1.0.3 is installed first and its client started as
// "new". The check then stages 1.0.4 for the next start, so the flag is 1 again and the library's
// files lie in the staging directory.
const PassCase kPasses[] = {
    {"updates off, ready flag 1", 0, 1, true, true, "installed", 0, kStagedClient, {}},
    {"no Autoupdate value", std::nullopt, 1, true, true, "installed", 0, kStagedClient, {}},
    {"first start", 1, std::nullopt, false, false, "installed", 0, {}, kCheck},
    {"first start, newer release", 1, std::nullopt, false, true, "installed", 1, kStagedRelease, kFullCheck},
    {"flag 0, no newer release", 1, 0, false, false, "installed", 0, {}, kCheck},
    {"flag 0: what an unfinished pass staged is removed", 1, 0, true, false, "installed", 0, {}, kCheck},
    {"flag 0, newer release", 1, 0, false, true, "installed", 1, kStagedRelease, kFullCheck},
    {"flag 1 installs before the start", 1, 1, true, false, "new", 0, {}, kCheck},
    {"flag 1, newer release", 1, 1, true, true, "new", 1, kStagedRelease, kFullCheck},
    {"any non-zero flag counts", 1, 7, true, false, "new", 0, {}, kCheck},
    // The package manager updates a system-wide installation (here: known by
    // the package's marker file, the tests running as root): nothing is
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
        // The new user brings a fresh hive, but the install directory and the repository belong to
        // the fixture's user. What the row before left in them has to be reset by hand.
        fs::remove_all(install.Staging());
        fs::remove(install.StartRecord());
        install.PlaceClient("installed");
        // Stages the client with a signed list of 1.0.3, as a finished check would. Whether the
        // pass may install it is left to the flag of the row.
        if (c.staged)
            install.StageRelease("1.0.3", {{"Balvix", install.ClientScript("new")}}, maker);
        if (c.newerRelease)
            PublishRelease("1.0.4", {{"libpondial.so", "library 1.0.4"}});
        else
            PublishCurrent();
        // The log grows over passes, so without this the row would also see the requests of
        // earlier ones.
        repo.Log().Clear();
        systemInstall = c.systemInstall;

        EXPECT_EQ(Run(), TLauncherEnd::Done);
        // Also waits until the client has written its record. Otherwise a late line could land in
        // the record of the next row.
        EXPECT_EQ(StartedClient(), c.client);
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), c.flagAfter);
        EXPECT_EQ(install.StagedNames(), c.stagedAfter);
        EXPECT_EQ(repo.RequestedNames(), c.requests);
        EXPECT_THAT(shown, IsEmpty());
        EXPECT_THAT(told, IsEmpty());
        // Rows with a staged release are left out because the test itself made the folder there.
        if (c.systemInstall && !c.staged) {
            EXPECT_FALSE(fs::exists(install.Staging())) << "nothing is created in a system-wide installation";
        }
    }
}

TEST_F(StartupTest, ClientStartsWithoutArgumentsInASessionOfItsOwn)
{
    // The record is written by the client about itself, so it shows what the started process
    // really got.
    ASSERT_EQ(Run(), TLauncherEnd::Done);
    const auto starts = ClientStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    int args = -1, pid = 0, sid = 0;
    ASSERT_EQ(std::sscanf(starts[0].c_str(), "args=%d pid=%d sid=%d", &args, &pid, &sid), 3) << starts[0];
    EXPECT_EQ(args, 0);
    // A process that leads its session has a session id equal to its process id. A client left in
    // the launcher's session would show another number.
    EXPECT_EQ(sid, pid) << "the client leads a session of its own";
}

// A ready flag with nothing behind it must do no harm: the installed client starts and the flag
// goes back to 0. The first round has no staging directory, the second an empty one.
TEST_F(StartupTest, FlagOneWithAnEmptyOrMissingStagingDirectoryInstallsNothing)
{
    WriteDword("Autoupdate", 1);
    for (bool folder : {false, true}) {
        fs::remove_all(install.Staging());
        if (folder)
            fs::create_directories(install.Staging());
        fs::remove(install.StartRecord());
        // Set again in each round, since the pass before it cleared the flag.
        WriteDword("SuccesNewDownload", 1);
        EXPECT_EQ(Run(), TLauncherEnd::Done);
        EXPECT_EQ(StartedClient(), "installed");
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
        EXPECT_EQ(fs::exists(install.Staging()), folder) << "no newer version: the folder is not created";
    }
}

TEST_F(StartupTest, FirstReadCreatesTheFlagAsZero)
{
    // SetUp already wrote "Version" and so made a hive. A second user is needed to see one come
    // into being.
    testsupport::TestUser newUser;
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(ReadAutoupdate()) << "reading the permission creates nothing";
    EXPECT_FALSE(HiveExists());
    // Unlike reading the permission, this read writes: a missing flag is created as 0, and with it
    // the hive.
    EXPECT_FALSE(ReadDownloadFlag());
    const auto flag = ReadAppValue("SuccesNewDownload");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->type, platform::REG_DWORD);
    EXPECT_EQ(platform::DecodeDword(*flag), 0u);
    SetDownloadFlag();
    EXPECT_TRUE(ReadDownloadFlag());
    ClearDownloadFlag();
    EXPECT_FALSE(ReadDownloadFlag());
    // The type counts as well as the content: text "1" is read as not ready, though a number 1
    // would be ready.
    WriteText("SuccesNewDownload", "1");
    EXPECT_FALSE(ReadDownloadFlag()) << "a value of another type is no ready flag";
}

TEST_F(StartupTest, FailedListOrFileLeavesTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}, {"help.html", "help"}});

    // Without its list a release has no known files, so the check ends here and does not even ask
    // for the list's signature.
    repo.SetFault("dwn.list", fake::FileFault::NotFound);
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list"));
    EXPECT_THAT(install.StagedNames(), IsEmpty());

    repo.SetFault("dwn.list", fake::FileFault::None);
    repo.SetFault("help.html", fake::FileFault::ServerError);
    repo.Log().Clear();
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    // The library and its signature were fetched before help.html failed. They are removed again,
    // because half a release must not wait for installation.
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "all or nothing";
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "dwn.list.minisig", "libpondial.so",
                                                   "libpondial.so.minisig", "help.html"))
        << "nothing is asked after the first failed file";
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, UnreachableRepositoryEndsQuietly)
{
    WriteDword("Autoupdate", 1);
    // Network trouble is an ordinary end: Done, no message, and the client started as usual.
    repo.SetRefusing(true);
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    // The staging directory is made when a newer release is to be stored, and this pass never
    // learned of one.
    EXPECT_FALSE(fs::exists(install.Staging()));
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, StagingDirectoryThatCannotBeCreatedIsReported)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    // A plain file at this path makes creating the folder fail with ENOTDIR. Unlike a failing
    // repository, trouble on the local disk is shown to the user and ends the pass as Failed.
    WriteFile(install.Staging(), "a file where the folder belongs");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    EXPECT_THAT(shown, ElementsAre(std::generic_category().message(ENOTDIR)));
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_EQ(StartedClient(), "installed");
    // The list was fetched and checked before the folder was needed, so the three requests are
    // made but none for the library.
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "dwn.list.minisig"));
}

TEST_F(StartupTest, StagedFileThatCannotBeStoredIsReportedAndEndsTheRun)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}, {"help.html", "help"}});
    // The folder is not empty, so it can be neither simply removed nor replaced by a file. Storing
    // the library under that name fails with EISDIR.
    fs::create_directories(install.Staging() / "libpondial.so.update" / "full");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    EXPECT_THAT(shown, ElementsAre(std::generic_category().message(EISDIR)));
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "dwn.list.minisig", "libpondial.so"))
        << "nothing after the failed file is fetched";
}

TEST_F(StartupTest, HiveThatCannotBeWrittenIsReportedAfterTheClientStarts)
{
    // Takes the place of the fixture's user for this test, so that the hive SetUp filled is not
    // the one used.
    testsupport::TestUser brokenUser;
    WriteFile(brokenUser.configHome() / "BalvixClient", "a file where the hive's folder belongs");
    EXPECT_EQ(Run(), TLauncherEnd::Failed);
    // The client was started although the flag could not be stored. The failure is reported once,
    // and the repository is not asked.
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_THAT(repo.RequestedNames(), IsEmpty());
}

TEST_F(StartupTest, MissingClientDoesNotStopThePass)
{
    WriteDword("Autoupdate", 1);
    // Starting the client fails in this pass, yet the check goes on and stages the newer release.
    fs::remove(install.File("Balvix"));
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
}

TEST_F(StartupTest, FilesOfAnUnfinishedCheckAreRemovedNotMixedIntoTheNextRelease)
{
    WriteDword("Autoupdate", 1);
    // A check staged 1.0.3's library, but not all of 1.0.3: no list staged, flag 0.
    install.Stage("libpondial.so", "library 1.0.3", maker, "1.0.3");
    // With no list staged and no flag set, these files belong to no finished release. If they
    // stayed, the next pass could install them along with 1.0.4.
    install.Stage("help.html", "help 1.0.3", maker, "1.0.3");
    PublishRelease("1.0.4", {{"Balvix", install.ClientScript("1.0.4")}});
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
    // The first pass stages 1.0.4 alone; the two files of 1.0.3 are gone.
    EXPECT_EQ(install.StagedNames(), Names({"Balvix.minisig.update", "Balvix.update", "dwn.list", "dwn.list.minisig"}));
    EXPECT_EQ(StartedClient(), "installed"); // its record is written before the next pass begins

    fs::remove(install.StartRecord());
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "1.0.4");
    // 1.0.4 consists of the client alone. A library or help file here could have come only from
    // the leftovers of 1.0.3.
    EXPECT_FALSE(fs::exists(install.File("libpondial.so")));
    EXPECT_FALSE(fs::exists(install.File("help.html")));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_EQ(ReadListRecord().Installed, "1.0.4");
}

TEST_F(StartupTest, PassDeadlineEndsATricklingReleaseWithTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library"}});
    // Bytes keep arriving, so the limit on waiting for data does not end the download. The limit
    // on the whole pass has to.
    fake::HostileOptions trickle;
    trickle.trickleInterval = 100ms;
    repo.SetHostile("libpondial.so", fake::Hostile::Trickle, trickle);
    EXPECT_EQ(Run([](TLauncherParams &params) {
                  params.DataWait = 30s; // never reached by a byte every 100 ms
                  // Bounds the pass as a whole, however steadily data comes in. Running out of it
                  // is a quiet end like a failed download: Done, with no message.
                  params.PassTime = 4s;
              }),
              TLauncherEnd::Done);
    EXPECT_EQ(StartedClient(), "installed");
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers", "dwn.list", "dwn.list.minisig", "libpondial.so"));
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
    EXPECT_THAT(shown, IsEmpty());
}

TEST_F(StartupTest, ListedFileBeyondTheCapLeavesTheFlagZero)
{
    WriteDword("Autoupdate", 1);
    // The library has 5000 bytes and the cap is 4096. A file over the cap fails the whole release,
    // so help.html is not kept either, though it is small enough.
    PublishRelease("1.0.4", {{"libpondial.so", std::string(5000, 'l')}, {"help.html", "help"}});
    EXPECT_EQ(Run([](TLauncherParams &params) { params.MaxFileSize = 4096; }), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_THAT(shown, IsEmpty());
}

// Repositories that try to have something installed that is not one whole,
// fresh, signed release. Each is tried against a subscriber at 1.0.2: two
// passes (the second would install what the first staged), and afterwards
// nothing is installed, nothing is left staged, and the subscriber has been
// told nothing (the notice of a stale check comes only after 14 days).
TEST_F(StartupTest, HostileRepositoryTable)
{
    // Both files give a mixed or partial installation away: the client by its bytes, the library
    // by being there at all.
    const ReleaseContent release = {{"Balvix", install.ClientScript("1.0.4")}, {"libpondial.so", "library 1.0.4"}};
    struct Case {
        std::string what;
        std::function<void()> publish;
        Names requests; // of the last pass
    };
    // Rows with these requests pass the check of the list. They are refused for what a file's own
    // signature says, which is known only after fetching.
    const Names fetchedWhole = {"bvx.vers",       "dwn.list",      "dwn.list.minisig",     "Balvix",
                                "Balvix.minisig", "libpondial.so", "libpondial.so.minisig"};
    // The rows go from the list to the files. A list that is unsigned, signed by the wrong key,
    // for another version, expired or older than what is installed stops the pass before any
    // listed file is asked for. A release with a missing file stops at that file, without asking
    // for its signature.
    const Case cases[] = {
        {"unsigned list",
         [&] { PublishRelease("1.0.4", release), fs::remove(repoDir / "dwn.list.minisig"); },
         {"bvx.vers", "dwn.list", "dwn.list.minisig"}},
        {"list signed by a foreign key",
         [&] { PublishRelease("1.0.4", release), SignList(stranger, ListComment("1.0.4")); }, kCheck},
        {"list whose comment names another version",
         [&] { PublishRelease("1.0.4", release), SignList(maker, ListComment("1.0.3")); }, kCheck},
        {"expired list",
         [&] { PublishRelease("1.0.4", release), SignList(maker, ListComment("1.0.4", ExpiryInDays(-1))); }, kCheck},
        {"replay of an older genuine list after a newer release was installed",
         [&] {
             // 1.0.5 installed by two passes; the client, which would write
             // "Version", never started since.
             PublishRelease("1.0.5", {{"Balvix", install.ClientScript("1.0.5")}});
             // This pass stages 1.0.5 and the second one installs it, which leaves 1.0.5 in the
             // record of lists. The list of 1.0.4 is then refused as older, though it is genuine,
             // not expired and newer than the 1.0.2 in "Version".
             Run();
             WriteDword("SuccesNewDownload", 1);
             Run();
             WriteText("Version", "1.0.2");
             PublishRelease("1.0.4", release);
         },
         kCheck},
        {"genuine files of two releases mixed",
         [&] {
             // The file's signature is the maker's own and matches its bytes. Only the version in
             // its comment differs from the 1.0.4 of the list.
             PublishRelease("1.0.4", release), SignPublished("libpondial.so", TrustedComment("libpondial.so", "1.0.3"));
         },
         fetchedWhole},
        {"one listed file missing",
         [&] { PublishRelease("1.0.4", release), fs::remove(repoDir / "libpondial.so"); },
         {"bvx.vers", "dwn.list", "dwn.list.minisig", "Balvix", "Balvix.minisig", "libpondial.so"}},
        {"a file signed mode:0666",
         [&] {
             // The maker's key, the name and the version are right here. It is the extra field in
             // the signed comment that keeps the release from being staged.
             PublishRelease("1.0.4", release),
                 SignPublished("Balvix", TrustedComment("Balvix", "1.0.4") + " mode:0666");
         },
         fetchedWhole},
        {"root on the system install", [&] { PublishRelease("1.0.4", release), systemInstall = true; }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser passUser;
        WriteText("Version", "1.0.2");
        WriteDword("Autoupdate", 1);
        install.PlaceClient("installed");
        fs::remove(install.File("libpondial.so"));
        fs::remove_all(install.Staging());
        // Has to come before publish(), because the last row sets it to true.
        systemInstall = false;
        c.publish();
        // Read after publish(), since the replay row installs a client of its own there. The
        // passes below must keep that client, not the one placed above.
        const std::string before = ReadFile(install.File("Balvix"));
        for (int pass = 0; pass < 2; ++pass) {
            repo.Log().Clear();
            // Set by hand before each pass, so the launcher takes whatever is staged for ready.
            // Anything the first pass left behind would be installed by the second.
            WriteDword("SuccesNewDownload", 1);
            fs::remove(install.StartRecord());
            EXPECT_EQ(Run(), TLauncherEnd::Done);
            // Waits for the client's record, so that it is not written after the next pass has
            // removed the old one.
            ClientStarts(1);
            EXPECT_EQ(ReadFile(install.File("Balvix")), before);
            EXPECT_FALSE(fs::exists(install.File("libpondial.so")));
            EXPECT_THAT(install.StagedNames(), IsEmpty());
            EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
        }
        EXPECT_EQ(repo.RequestedNames(), c.requests);
        EXPECT_THAT(shown, IsEmpty());
        EXPECT_THAT(told, IsEmpty());
        if (c.what == "root on the system install") {
            EXPECT_FALSE(fs::exists(install.Staging()));
        }
    }
}

// A list naming a name the repository never serves: each pass fetches the
// other files, finds the release incomplete and removes them all, so three
// passes leave the staging folder as empty as the first found it.
TEST_F(StartupTest, FailingNameAcrossPassesKeepsDiskUseFlat)
{
    WriteDword("Autoupdate", 1);
    // Big enough that leftovers would show: each pass fetches 15,000,000 bytes and has to remove
    // them again.
    const std::string fiveMb(5 * 1000 * 1000, 'x');
    PublishRelease("1.0.4", {{"a.so", fiveMb}, {"b.so", fiveMb}, {"c.so", fiveMb}, {"missing", "m"}});
    // The list still names the file and its signature is still there, but the file itself cannot
    // be fetched. It comes last in the list, after the three big ones.
    fs::remove(repoDir / "missing");
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(Run(), TLauncherEnd::Done);
        std::uintmax_t bytes = 0;
        // This iterator throws when the folder is missing, so the pass may empty the staging
        // directory but has to leave it in place.
        for (const auto &entry : fs::recursive_directory_iterator(install.Staging()))
            bytes += entry.is_regular_file() ? entry.file_size() : 0;
        EXPECT_EQ(bytes, 0u) << "pass " << pass;
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    }
}

TEST_F(StartupTest, WholeStagedSetIsCapped)
{
    WriteDword("Autoupdate", 1);
    // Each file of 3000 bytes fits a limit of 5000, but together they make 6000. So the sum is
    // checked, not the single file, and a limit of 8000 lets both through.
    PublishRelease("1.0.4", {{"a.so", std::string(3000, 'a')}, {"b.so", std::string(3000, 'b')}});
    EXPECT_EQ(Run([](TLauncherParams &params) { params.MaxStagedSize = 5000; }), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_EQ(Run([](TLauncherParams &params) { params.MaxStagedSize = 8000; }), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
}

// Without a good list for StaleAfter the subscriber is told once per logon,
// with the date of the last good check.
TEST_F(StartupTest, StaleCheckIsToldOncePerLogon)
{
    using std::chrono::days;
    WriteDword("Autoupdate", 1);
    // The time of the last good check is kept in whole seconds. A start with fractions would not
    // equal it when read back.
    const auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Gives a pass a clock that stands still at now. The time is captured by value because the
    // function made here is used after at() has returned.
    auto at = [&](std::chrono::sys_seconds now) {
        return [now](TLauncherParams &params) { params.Now = [now] { return now; }; };
    };
    EXPECT_EQ(Run(at(start)), TLauncherEnd::Done);
    EXPECT_EQ(ReadListRecord().LastGoodCheck, start);

    // The repository still answers, but its list no longer verifies. LastGoodCheck therefore stays
    // at start in the passes that follow.
    SignList(stranger, ListComment("1.0.2")); // from now on no good list
    EXPECT_EQ(Run(at(start + days(13))), TLauncherEnd::Done);
    EXPECT_THAT(told, IsEmpty());
    // The limit itself counts: 13 days are still quiet, exactly 14 bring the notice, and the date
    // in it is that of the last good check.
    EXPECT_EQ(Run(at(start + days(14))), TLauncherEnd::Done);
    EXPECT_THAT(told, ElementsAre(StaleCheckText(start)));
    // The logon folder is the same as in the pass before, so the notice is not repeated, although
    // the check is a day staler.
    EXPECT_EQ(Run(at(start + days(15))), TLauncherEnd::Done);
    EXPECT_EQ(told.size(), 1u) << "once per logon";

    repo.SetRefusing(true); // an unreachable repository counts the same
    // A new folder stands for a new logon, where the notice may come again.
    logonDir = user.root() / "next-logon";
    EXPECT_EQ(Run(at(start + days(16))), TLauncherEnd::Done);
    EXPECT_EQ(told.size(), 2u);
    repo.SetRefusing(false);

    // The new list expires 30 days after the real time. It is still good on the set clock, which
    // runs 17 days ahead.
    PublishCurrent();
    logonDir = user.root() / "third-logon";
    EXPECT_EQ(Run(at(start + days(17))), TLauncherEnd::Done);
    EXPECT_EQ(told.size(), 2u) << "a good list ends it";
    EXPECT_EQ(ReadListRecord().LastGoodCheck, start + days(17));
    EXPECT_THAT(shown, IsEmpty());
}

TEST(StaleCheckText, NamesTheDateInRussian)
{
    // A second before midnight UTC: in a time zone ahead of UTC the local date is already the 6th.
    // The expected 05.03.2024 holds only if the date is taken in UTC.
    const auto time = *ParseIsoUtcTime("2024-03-05T23:59:59Z");
    EXPECT_EQ(StaleCheckText(time), "Не удаётся проверить обновления Balvix: последняя успешная проверка была "
                                    "05.03.2024. Обратитесь в службу поддержки провайдера.");
}

TEST(SystemInstall, KnownByItsPlaceOrThePackagesMarker)
{
    // Either sign is enough on its own. The first checks compare places while there is no marker;
    // the last one has the marker in a folder that is not the system's.
    testsupport::TempDir dir;
    const std::string own = dir.path().string() + "/own/";
    fs::create_directories(own);
    EXPECT_FALSE(IsSystemInstall(own, "/usr/lib/balvix/"));
    EXPECT_TRUE(IsSystemInstall(own, own));
    EXPECT_TRUE(IsSystemInstall(own, dir.path().string() + "/own")) << "with or without the final slash";
    // No folder "x" exists, so the path has to be resolved without requiring each part of it to be
    // there.
    EXPECT_TRUE(IsSystemInstall(dir.path().string() + "/x/../own/", own)) << "resolved";
    fs::create_directory_symlink(dir.path() / "own", dir.path() / "link");
    EXPECT_TRUE(IsSystemInstall(dir.path().string() + "/link/", own)) << "links resolved";
    // Written last, because with the marker in place the comparisons above would no longer show
    // anything.
    WriteFile(fs::path(own) / "installed-by-package", "");
    EXPECT_TRUE(IsSystemInstall(own, "/usr/lib/balvix/"));
}

TEST(LauncherParams, DefaultBounds)
{
    // The other tests mostly shorten or shrink these bounds for their own runs. This one holds the
    // values a launcher gets when nothing is set, so a change of a default has to be made here
    // too.
    const TLauncherParams params;
    EXPECT_EQ(params.MaxFileSize, 256u * 1024 * 1024);
    EXPECT_EQ(params.MaxStagedSize, 512u * 1024 * 1024);
    EXPECT_EQ(params.PassTime, std::chrono::minutes(30));
    EXPECT_EQ(params.StaleAfter, std::chrono::days(14));
    EXPECT_EQ(params.SystemInstallDir, "/usr/lib/balvix/");
    EXPECT_EQ(params.MaxListLife, std::chrono::days(90));
}

// A release of three files installed as a set across a crash: each row kills
// a pass (SIGKILL, as a power cut does) at one point of the installation, in
// a child process, then runs the next passes. The killed pass never starts
// the client; the next one finishes the release before it does, so the client
// sees all three files of one release, and the pass after it has nothing left
// to do.
TEST_F(StartupTest, InstallationCutAtEveryStepEndsWhole)
{
    // The new client records what it finds beside it when it starts.
    const std::string newClient = install.ClientSeeing("1.0.3", {"libpondial.so", "help.html"});
    const std::string whole = "client=1.0.3 libpondial.so=library 1.0.3 help.html=help 1.0.3";
    // The order of the files is the order they are copied and renamed in. With the client first, a
    // cut after its rename leaves a new client beside an old library, which must not be started.
    const ReleaseContent release = {
        {"Balvix", newClient}, {"libpondial.so", "library 1.0.3"}, {"help.html", "help 1.0.3"}};
    // Three files make eight steps: one record at the start, three copies, three renames and one
    // record at the end. The renames are steps 5 to 7, so a pass killed at step 6 leaves two new
    // files.
    struct Cut {
        std::string what;
        int step;                // the step of the installation the pass is killed at, from 1
        int renamed;             // how many files are new when it is killed
        uint32_t autoupdate = 1; // in the next pass
    };
    const Cut cuts[] = {
        {"installing recorded", 1, 0},
        {"Balvix copied beside its target", 2, 0},
        {"libpondial.so copied", 3, 0},
        {"help.html copied: every copy written", 4, 0},
        {"Balvix renamed", 5, 1},
        {"libpondial.so renamed", 6, 2},
        {"help.html renamed: the last rename", 7, 3},
        {"installed recorded, the staged set not yet removed", 8, 3},
        {"libpondial.so renamed, updates off in the next pass", 6, 2, 0},
    };
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.what);
        testsupport::TestUser passUser;
        WriteText("Version", "1.0.2");
        WriteDword("Autoupdate", 1);
        WriteDword("SuccesNewDownload", 1);
        install.PlaceClient("installed");
        // Old files are needed at every target. A file not yet renamed then holds the bytes of
        // 1.0.2 and is not counted as new below.
        WriteFile(install.File("libpondial.so"), "library 1.0.2");
        WriteFile(install.File("help.html"), "help 1.0.2");
        fs::remove_all(install.Staging());
        fs::remove(install.StartRecord());
        install.StageRelease("1.0.3", release, maker);
        // The repository offers the release being installed, so the check after the repair has
        // nothing newer to stage and the staging directory can end up empty.
        PublishRelease("1.0.3", release); // the repository stays as it is

        // The pass runs in a child so that SIGKILL ends it and not the test. Its files and hive
        // lie on disk, where the parent finds them as the cut left them.
        const pid_t pid = fork();
        if (pid == 0) {
            int step = 0;
            Run([&](TLauncherParams &params) {
                // Called once a step is done, not before it: killed at step 5, the pass has
                // already renamed Balvix.
                params.InstallStep = [&](TInstallStep, const std::string &) {
                    if (++step == cut.step)
                        raise(SIGKILL);
                };
            });
            // Reached only if the pass was not killed. Leaving this way skips the destructors, so
            // the child does not clean up folders the parent still uses; the parent then reports
            // the missing signal.
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        // The child has to be gone before its files are looked at, and waiting also gives the
        // signal it ended by.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the pass was not cut";
        EXPECT_THAT(install.ClientStarts(), IsEmpty()) << "the killed pass started no client";
        // Checks that the cut fell where the row says. A step added to the installation or moved
        // within it would show here first.
        int renamed = 0;
        for (const auto &[name, bytes] : release)
            renamed += ReadFile(install.File(name)) == bytes;
        EXPECT_EQ(renamed, cut.renamed);

        // With 0, the last row shows that an installation already begun is finished even when
        // updates are off. Leaving two releases mixed would be worse than finishing one.
        WriteDword("Autoupdate", cut.autoupdate);
        EXPECT_EQ(Run(), TLauncherEnd::Done);
        // The client reads the files beside it as it starts. This one line therefore proves that
        // the repair was complete before the start, not just by the end of the pass.
        EXPECT_THAT(ClientStarts(1), ElementsAre(whole));
        for (const auto &[name, bytes] : release)
            EXPECT_EQ(ReadFile(install.File(name)), bytes) << name;
        EXPECT_EQ(ReadListRecord().Installed, "1.0.3");
        EXPECT_THAT(install.StagedNames(), IsEmpty());
        // The whole directory is compared, so a copy left beside its target under whatever
        // temporary name would fail the row.
        EXPECT_THAT(NamesIn(install.Dir()), UnorderedElementsAre("Balvix", "libpondial.so", "help.html", "update",
                                                                 "update.pub", "unchanged.ini", "client-starts.log"))
            << "no temporary file is left";

        fs::remove(install.StartRecord());
        WriteText("Version", "1.0.3"); // what the new client writes at its start
        // The release is installed, recorded and current now, so this pass has nothing to repair,
        // install or stage.
        EXPECT_EQ(Run(), TLauncherEnd::Done);
        EXPECT_THAT(ClientStarts(1), ElementsAre(whole));
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 0u);
        EXPECT_THAT(shown, IsEmpty());
    }
}

// An installation begun and cut short whose staged set is gone (removed by
// hand) is fetched again and finished, even when the half-installed client
// already wrote its own version as "Version".
TEST_F(StartupTest, UnfinishedReleaseWithoutItsStagedSetIsFetchedAgain)
{
    WriteDword("Autoupdate", 1);
    const ReleaseContent release = {{"Balvix", install.ClientScript("1.0.3")}, {"libpondial.so", "library 1.0.3"}};
    PublishRelease("1.0.3", release);
    // A version seen and being installed, but not recorded as installed, is how the hive looks
    // after a cut.
    WriteText("UpdateListSeen", "1.0.3");
    WriteText("UpdateListInstalling", "1.0.3");
    // Equals the version published, so comparing versions alone would find nothing to do and leave
    // the old library beside the new client.
    WriteText("Version", "1.0.3");
    install.PlaceClient("1.0.3"); // the client is new, the library still old
    WriteFile(install.File("libpondial.so"), "library 1.0.2");
    // Two passes are needed: this one fetches the whole release again and sets the flag, the next
    // one installs it and records it as installed.
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
    EXPECT_EQ(install.StagedNames(), Names({"Balvix.minisig.update", "Balvix.update", "dwn.list", "dwn.list.minisig",
                                            "libpondial.so.minisig.update", "libpondial.so.update"}));
    EXPECT_EQ(Run(), TLauncherEnd::Done);
    EXPECT_EQ(ReadFile(install.File("libpondial.so")), "library 1.0.3");
    EXPECT_EQ(ReadListRecord().Installed, "1.0.3");
}

// Without its lock another pass may be installing or fetching: the launcher
// starts the client and touches nothing else, neither the staged release nor
// the ready flag nor the repository.
TEST_F(StartupTest, WithoutTheLockOnlyTheClientStarts)
{
    // Each function spoils the lock's place and returns whether it could. The last one needs root
    // to give the file away, and its row is skipped without it.
    const std::pair<std::string, std::function<bool(const fs::path &)>> cases[] = {
        {"a folder at the lock's place", [](const fs::path &lock) { return fs::create_directory(lock); }},
        {"a symbolic link at the lock's place",
         [&](const fs::path &lock) {
             fs::create_symlink(user.root() / "elsewhere", lock);
             return true;
         }},
        {"a lock file of another user",
         [](const fs::path &lock) {
             WriteFile(lock, "");
             return chown(lock.c_str(), 65534, 65534) == 0; // only root can make one
         }},
    };
    for (const auto &[what, plant] : cases) {
        SCOPED_TRACE(what);
        testsupport::TestUser passUser;
        WriteText("Version", "1.0.2");
        WriteDword("Autoupdate", 1);
        WriteDword("SuccesNewDownload", 1);
        install.PlaceClient("installed");
        fs::remove_all(install.Staging());
        fs::remove(install.StartRecord());
        install.StageRelease("1.0.3", {{"Balvix", install.ClientScript("new")}}, maker);
        // A staged 1.0.3 and a newer 1.0.4 give the pass something to install and something to
        // fetch, so doing either without the lock would show.
        PublishRelease("1.0.4", {{"libpondial.so", "library 1.0.4"}});
        repo.Log().Clear();
        // The path is asked for inside the loop, since each passUser has a lock place of its own.
        if (!plant(platform::InstanceLockPath(kLauncherLockName))) {
            std::printf("skipped: %s needs root\n", what.c_str());
            continue;
        }
        // Has its own result, apart from Done and Failed, and no message is shown for it.
        EXPECT_EQ(Run(), TLauncherEnd::Unlocked);
        EXPECT_EQ(StartedClient(), "installed");
        EXPECT_EQ(install.StagedNames(), kStagedClient);
        // The flag stays 1, so a later pass that gets the lock can still install the staged
        // release.
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
        EXPECT_EQ(ReadListRecord().Installed, "");
        EXPECT_THAT(repo.RequestedNames(), IsEmpty());
        EXPECT_THAT(shown, IsEmpty());
    }
}

// A good check recorded while the clock ran ahead counts as made now: the
// notice comes StaleAfter from now, not years later when that date comes.
TEST_F(StartupTest, GoodCheckFromAClockThatRanAheadCountsAsNow)
{
    using std::chrono::days;
    WriteDword("Autoupdate", 1);
    // A time far beyond the clock of the passes below. Taken as it stands, it would put off the
    // notice until 14 days after that date.
    WriteText("UpdateListChecked", "2099-01-01T00:00:00Z");
    SignList(stranger, ListComment("1.0.2")); // no good list from now on
    const auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto at = [](std::chrono::sys_seconds now) {
        return [now](TLauncherParams &params) { params.Now = [now] { return now; }; };
    };
    EXPECT_EQ(Run(at(start)), TLauncherEnd::Done);
    // No good list was fetched, so it is the correction that moved the record: a time in the
    // future is brought back to now and stored.
    EXPECT_EQ(ReadListRecord().LastGoodCheck, start);
    EXPECT_THAT(told, IsEmpty());
    // Fourteen days after the corrected time the notice comes, and it names that time and not the
    // year 2099.
    EXPECT_EQ(Run(at(start + days(14))), TLauncherEnd::Done);
    EXPECT_THAT(told, ElementsAre(StaleCheckText(start)));
}

// A list may expire at most MaxListLife after it is fetched: one signed for
// longer would keep a frozen repository trusted for as long.
TEST_F(StartupTest, ListExpiringTooFarAheadIsRefused)
{
    using std::chrono::days;
    using std::chrono::seconds;
    // The same instant serves for signing the expiry and as the launcher's clock. Otherwise the
    // seconds spent in between would blur the row of exactly 90 days.
    const auto now = std::chrono::floor<seconds>(std::chrono::system_clock::now());
    struct Case {
        std::string what;
        seconds ahead;
        std::optional<seconds> maxLife; // nullopt: the default
        bool staged;
    };
    // The limit itself is allowed and one second more is not: 90 days pass, 90 days and a second
    // do not. The rows with a life of 10 days show that the bound follows the parameter.
    const Case cases[] = {
        {"30 days, as sign-release signs by default", days(30), std::nullopt, true},
        {"exactly 90 days", days(90), std::nullopt, true},
        {"a second beyond 90 days", days(90) + seconds(1), std::nullopt, false},
        {"ten years", days(3650), std::nullopt, false},
        {"11 days with a life of 10", days(11), days(10), false},
        {"10 days with a life of 10", days(10), days(10), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestUser passUser;
        WriteText("Version", "1.0.2");
        WriteDword("Autoupdate", 1);
        fs::remove_all(install.Staging());
        PublishRelease("1.0.4", {{"libpondial.so", "library 1.0.4"}});
        // PublishRelease has already signed the list with the default expiry, so this signature
        // has to come after it to replace that one.
        SignList(maker, ListComment("1.0.4", IsoUtcTime(now + c.ahead)));
        EXPECT_EQ(Run([&](TLauncherParams &params) {
                      params.Now = [now] { return now; };
                      if (c.maxLife)
                          params.MaxListLife = *c.maxLife;
                  }),
                  TLauncherEnd::Done);
        EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), c.staged ? 1u : 0u);
        EXPECT_EQ(install.StagedNames(), c.staged ? kStagedRelease : Names{});
        // A refused list leaves no trace in the record. If it did, its version would count as seen
        // though nothing of it was accepted.
        EXPECT_EQ(ReadListRecord().Seen, c.staged ? "1.0.4" : "");
    }
}

// A whole pass against an https repository: fetched and staged over TLS.
TEST_F(StartupTest, HttpsRepositoryStagesARelease)
{
    WriteDword("Autoupdate", 1);
    PublishRelease("1.0.4", {{"libpondial.so", "library 1.0.4"}});
    const TestCa ca(user.root() / "ca");
    const auto server = ca.Issue("repository", "IP:127.0.0.1");
    // Stands before the same repository and takes its requests over TLS, so the files and the log
    // are those of the other tests.
    fake::TlsFront front(server.certificate, server.key, repo.Port());
    install.SetRepository("https://" + front.Address());
    // The certificate comes from the test's own authority, which no system knows. Without CaFile
    // the launcher would have no reason to accept it.
    EXPECT_EQ(Run([&](TLauncherParams &params) { params.CaFile = ca.Certificate().string(); }), TLauncherEnd::Done);
    EXPECT_EQ(ReadDwordValue("SuccesNewDownload"), 1u);
    EXPECT_EQ(install.StagedNames(), kStagedRelease);
    // The version file, the list, the library and the two signatures make five requests, each with
    // a handshake of its own. Fewer would mean that some went another way.
    EXPECT_EQ(front.Handshakes(), 5) << "every request over TLS";
}

} // namespace
