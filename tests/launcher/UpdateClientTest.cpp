// The update client's check against a real loopback repository: the requests
// on the wire, the version file, the signed list, and the files it stages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <system_error>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "launcher/UpdateClient.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"
#include "tools/TlsFront.h"

namespace {

using namespace std::chrono_literals;
using namespace launchertest;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Names = std::vector<std::string>;

const Names kCheck = {"bvx.vers", "dwn.list", "dwn.list.minisig"};
const Names kStagedLibrary = {"dwn.list", "dwn.list.minisig", "libpondial.so.minisig.update", "libpondial.so.update"};

// Names followed by more names.
Names Then(Names first, const Names &more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string OutcomeName(TCheckOutcome outcome)
{
    switch (outcome) {
    case TCheckOutcome::NoAnswer:
        return "no answer";
    case TCheckOutcome::Refused:
        return "refused";
    case TCheckOutcome::UpToDate:
        return "up to date";
    case TCheckOutcome::Staged:
        return "staged";
    case TCheckOutcome::NotStaged:
        return "not staged";
    }
    return "?";
}

class UpdateClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        install.SetRepository(repo.BaseAddress());
        install.Trust(maker);
        WriteText("Version", "1.0.2");
    }

    // The installed release 1.0.2, still current.
    void PublishCurrent() const { published.PublishRelease("1.0.2", {{"libpondial.so", "library 1.0.2"}}); }
    // A newer release of the library alone.
    void PublishNewer(const std::string &version = "1.0.4") const
    {
        published.PublishRelease(version, {{"libpondial.so", "library " + version}});
    }
    std::string Staged(const std::string &name) const { return ReadFile(install.Staging() / (name + ".update")); }
    TUpdateParams Params() const { return {install.ExeDir(), 300ms}; }
    // The check's outcome, by name, so that a failure says which.
    std::string Check(const TUpdateParams &params) const
    {
        const TCheckResult result = CheckAndStageRelease(params);
        return OutcomeName(result.Outcome);
    }
    std::string Check() const { return Check(Params()); }

    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    fs::path repoDir = user.root() / "repo";
    SigningKey maker{user.root() / "maker"};
    ReleaseFolder published{repoDir, maker};
    fake::FakeRepository repo{repoDir, "/mirror"};
};

TEST_F(UpdateClientTest, EveryRequestIsABodilessHttp10Post)
{
    PublishCurrent();
    ASSERT_EQ(Check(), "up to date");
    const auto requests = repo.Log().All();
    ASSERT_EQ(requests.size(), kCheck.size());
    for (size_t i = 0; i < kCheck.size(); ++i) {
        EXPECT_EQ(requests[i].raw, "POST /mirror/Balvix/update/" + kCheck[i] +
                                       " HTTP/1.0\r\n"
                                       "Host: 127.0.0.1:" +
                                       std::to_string(repo.Port()) +
                                       "\r\n"
                                       "Accept: */*\r\n" // curl's own; no Content-Type, no Content-Length
                                       "\r\n");
    }
}

TEST_F(UpdateClientTest, BaseAddressKeepsSchemePortAndPath)
{
    PublishCurrent();
    const std::string host = "127.0.0.1:" + std::to_string(repo.Port());
    for (const std::string &base :
         std::vector<std::string>{"http://" + host + "/mirror", host + "/mirror", "HTTP://" + host + "/mirror",
                                  "localhost:" + std::to_string(repo.Port()) + "/mirror"}) {
        SCOPED_TRACE(base);
        repo.Log().Clear();
        install.SetRepository(base);
        EXPECT_EQ(Check(), "up to date");
        EXPECT_EQ(repo.RequestedNames(), kCheck);
    }
}

// An https repository is asked over TLS, its certificate checked: only one
// for the address, from an authority trusted (the system's store, or the
// file a test names), lets a request through to the repository behind.
TEST_F(UpdateClientTest, HttpsRepositoryIsAskedOverTlsWithItsCertificateChecked)
{
    PublishCurrent();
    const TestCa ca(user.root() / "ca");
    const auto good = ca.Issue("good", "IP:127.0.0.1");
    const auto self = ca.Issue("self", "IP:127.0.0.1", /*selfSigned=*/true);
    const auto otherName = ca.Issue("other", "DNS:other.example");
    struct Case {
        std::string what;
        TestCa::Server server;
        std::string scheme;
        fs::path trusted; // empty: the system's store
        bool through;
    };
    const Case cases[] = {
        {"the authority trusted", good, "https://", ca.Certificate(), true},
        {"the scheme in capitals", good, "HTTPS://", ca.Certificate(), true},
        {"the authority unknown to the system's store", good, "https://", {}, false},
        {"self-signed, against the system's store", self, "https://", {}, false},
        {"self-signed, beside the authority trusted", self, "https://", ca.Certificate(), false},
        {"a certificate for another name", otherName, "https://", ca.Certificate(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::TlsFront front(c.server.certificate, c.server.key, repo.Port());
        install.SetRepository(c.scheme + front.Address() + "/mirror");
        repo.Log().Clear();
        TUpdateParams params = Params();
        params.CaFile = c.trusted.string();
        EXPECT_EQ(Check(params), c.through ? "up to date" : "no answer");
        EXPECT_EQ(repo.RequestedNames(), c.through ? kCheck : Names{});
        // A name is checked once the handshake is over, so only a refusal
        // of the chain shows on the server's side.
        if (c.through) {
            EXPECT_EQ(front.Handshakes(), 3) << "every request went over TLS";
        }
    }
}

// Only the version file's first line counts, exactly as it stands: it must
// name the version the list is signed for, and that release is fetched only
// when it is newer than a known installed version.
TEST_F(UpdateClientTest, VersionFileTable)
{
    struct Case {
        std::string file;
        std::optional<std::string> installed; // nullopt: no "Version" value
        std::string listVersion;
        std::string outcome;
    };
    const Case cases[] = {
        {"1.0.3\r\n", "1.0.2", "1.0.3", "staged"},
        {"1.0.2\r\n", "1.0.2", "1.0.2", "up to date"},
        {"1.0.10\r\n", "1.0.2", "1.0.10", "up to date"},        // versions compare byte by byte
        {"1.0.3 \r\n", "1.0.2", "1.0.3", "refused"},            // a blank belongs to the line
        {"1.0.1\r\n9.9.9\r\n", "1.0.2", "1.0.1", "up to date"}, // the second line is never read
        {"1.0.3\n1.0.0\n", "1.0.2", "1.0.3", "staged"},
        {"", "1.0.2", "1.0.3", "refused"},              // no line at all
        {"\r\n1.0.3\r\n", "1.0.2", "1.0.3", "refused"}, // the first line is empty
        {"1.0.3", "", "1.0.3", "up to date"},
        {"1.0.3", std::nullopt, "1.0.3", "up to date"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        testsupport::TestUser passUser; // a launcher's record of its own
        fs::remove_all(install.Staging());
        if (c.installed)
            WriteText("Version", *c.installed);
        else
            DeleteAppValue("Version");
        PublishNewer(c.listVersion);
        published.Publish("bvx.vers", c.file);
        repo.Log().Clear();
        EXPECT_EQ(Check(), c.outcome);
        EXPECT_EQ(install.StagedNames(), c.outcome == "staged" ? kStagedLibrary : Names{});
        if (c.outcome == "staged") {
            EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"libpondial.so", "libpondial.so.minisig"}));
        }
    }
}

// A request that fails ends the check there: nothing after it is asked and
// nothing is left staged.
TEST_F(UpdateClientTest, FailedRequestEndsTheCheck)
{
    PublishNewer();
    const Names all = Then(kCheck, {"libpondial.so", "libpondial.so.minisig"});
    for (size_t failing = 0; failing < all.size(); ++failing) {
        for (auto fault : {fake::FileFault::NotFound, fake::FileFault::ServerError, fake::FileFault::Short,
                           fake::FileFault::Stall, fake::FileFault::Silent}) {
            SCOPED_TRACE(all[failing] + " fails: " + std::to_string(static_cast<int>(fault)));
            repo.Log().Clear();
            repo.SetFault(all[failing], fault);
            EXPECT_EQ(Check(), failing < kCheck.size() ? "no answer" : "not staged");
            EXPECT_EQ(repo.RequestedNames(), Names(all.begin(), all.begin() + long(failing) + 1));
            EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no temporary file is left";
        }
        repo.SetFault(all[failing], fake::FileFault::None);
    }
    EXPECT_EQ(Check(), "staged");
    repo.SetRefusing(true);
    EXPECT_EQ(Check(), "no answer");
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(UpdateClientTest, WithoutConfigurationTheLocalMachineIsAsked)
{
    PublishCurrent();
    fs::remove(install.File("unchanged.ini"));
    EXPECT_EQ(ReadRepository(install.ExeDir()), "");
    // Port 80 of this machine: whatever answers there, our repository is not asked.
    CheckAndStageRelease(Params());
    EXPECT_EQ(repo.Log().Count(), 0u);
}

TEST_F(UpdateClientTest, StagedFilesAreTheBodiesByteForByte)
{
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i)
        bytes += static_cast<char>(i % 256); // NUL, CR, LF and high bytes among them
    published.PublishRelease("1.0.4", {{"Balvix", bytes}});
    EXPECT_EQ(Check(), "staged");
    EXPECT_EQ(Staged("Balvix"), bytes);
    EXPECT_EQ(Staged("Balvix.minisig"), ReadFile(repoDir / "Balvix.minisig"));
    EXPECT_EQ(ReadFile(install.Staging() / "dwn.list"), ReadFile(repoDir / "dwn.list"));
    EXPECT_EQ(ReadFile(install.Staging() / "dwn.list.minisig"), ReadFile(repoDir / "dwn.list.minisig"));
    EXPECT_THAT(install.StagedNames(),
                ElementsAre("Balvix.minisig.update", "Balvix.update", "dwn.list", "dwn.list.minisig"));
    EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"Balvix", "Balvix.minisig"}));
}

TEST_F(UpdateClientTest, StagedSymbolicLinkIsReplacedNotWrittenThrough)
{
    const fs::path outside = user.root() / "outside";
    WriteFile(outside, "precious");
    fs::create_directories(install.Staging());
    fs::create_symlink(outside, install.Staging() / "Balvix.update");
    fs::create_symlink(outside, install.Staging() / "dwn.list");
    published.PublishRelease("1.0.4", {{"Balvix", "new client"}});
    EXPECT_EQ(Check(), "staged");
    EXPECT_FALSE(fs::is_symlink(install.Staging() / "Balvix.update"));
    EXPECT_FALSE(fs::is_symlink(install.Staging() / "dwn.list"));
    EXPECT_EQ(Staged("Balvix"), "new client");
    EXPECT_EQ(ReadFile(outside), "precious");
}

TEST_F(UpdateClientTest, NamesGoIntoTheAddressUnescaped)
{
    published.PublishRelease("1.0.4", {{"plus+sign", "plus"}, {"percent%41", "percent"}});
    // Not escaped to "%2541": the server itself reads "%41" as "A".
    fs::rename(repoDir / "percent%41", repoDir / "percentA");
    fs::rename(repoDir / "percent%41.minisig", repoDir / "percentA.minisig");
    EXPECT_EQ(Check(), "staged");
    EXPECT_EQ(Staged("plus+sign"), "plus");
    EXPECT_EQ(Staged("percent%41"), "percent");
    const auto requests = repo.Log().All();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_THAT(requests[3].raw, testing::StartsWith("POST /mirror/Balvix/update/plus+sign HTTP/1.0\r\n"));
    EXPECT_THAT(requests[5].raw, testing::StartsWith("POST /mirror/Balvix/update/percent%41 HTTP/1.0\r\n"));

    // An address with a blank is no address the HTTP client sends: the request fails.
    published.PublishRelease("1.0.5", {{"with blank", "blank"}});
    repo.Log().Clear();
    EXPECT_EQ(Check(), "not staged");
    EXPECT_EQ(repo.RequestedNames(), kCheck);
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

// A list naming anything but plain file names is no release: none of its
// names is asked for or stored.
TEST_F(UpdateClientTest, ListNamingAnythingButPlainFilesIsNoRelease)
{
    WriteFile(user.root() / "evil", "kept");
    published.Publish("Balvix", "client");
    published.SignPublished("Balvix", TrustedComment("Balvix", "1.0.4"));
    const std::string files = "Balvix\r\nBalvix.minisig\r\n";
    for (const std::string &list :
         std::vector<std::string>{files + "../evil\r\n", files + "\r\n.\r\n", files + ".\n", files + "..\n",
                                  files + "bin/Balvix\n", files + std::string("Bal\0vix\n", 8)}) {
        SCOPED_TRACE(testing::PrintToString(list));
        repo.Log().Clear();
        published.Publish("dwn.list", list);
        published.SignList(maker, ListComment("1.0.4"));
        published.Publish("bvx.vers", "1.0.4\r\n");
        EXPECT_EQ(Check(), "refused");
        EXPECT_EQ(repo.RequestedNames(), kCheck);
    }
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_EQ(ReadFile(user.root() / "evil"), "kept");
}

TEST_F(UpdateClientTest, FileThatCannotBeStoredIsAnError)
{
    const std::string tooLong(250, 'x'); // with ".update" longer than a file name may be
    struct Case {
        std::string what;
        std::function<void()> publish;
        std::errc expected;
        Names left; // what the staging directory holds afterwards
    };
    const Case cases[] = {
        {"a name too long to stage",
         [&] {
             // Its signature is never asked for: the file before it fails.
             published.Publish(tooLong, "client");
             published.Publish("dwn.list", tooLong + "\r\n" + tooLong + ".minisig\r\n");
             published.SignList(maker, ListComment("1.0.4"));
             published.Publish("bvx.vers", "1.0.4\r\n");
         },
         std::errc::filename_too_long,
         {}},
        {"a folder where the file goes",
         [&] {
             fs::create_directories(install.Staging() / "libpondial.so.update" / "full");
             PublishNewer();
         },
         std::errc::is_a_directory,
         {"libpondial.so.update"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.publish();
        try {
            CheckAndStageRelease(Params());
            ADD_FAILURE() << "it was stored";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), std::make_error_code(c.expected)) << error.what();
        }
        EXPECT_EQ(install.StagedNames(), c.left) << "no temporary file is left";
    }
}

// Blank lines name no file, and a list of them alone names no file at all:
// the list and its signature are staged as they were published.
TEST_F(UpdateClientTest, BlankLinesOfTheListNameNoFile)
{
    PublishNewer();
    published.Publish("dwn.list", "\r\nlibpondial.so\r\n\r\n \t\r\nlibpondial.so.minisig\n\n  \n");
    published.SignList(maker, ListComment("1.0.4"));
    EXPECT_EQ(Check(), "staged");
    EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"libpondial.so", "libpondial.so.minisig"}));
    EXPECT_EQ(install.StagedNames(), kStagedLibrary);
    EXPECT_EQ(ReadFile(install.Staging() / "dwn.list"), ReadFile(repoDir / "dwn.list"));

    for (const std::string list : {"", "\r\n\r\n \r\n"}) {
        SCOPED_TRACE(testing::PrintToString(list));
        repo.Log().Clear();
        published.Publish("dwn.list", list);
        published.SignList(maker, ListComment("1.0.4"));
        EXPECT_EQ(Check(), "staged");
        EXPECT_EQ(repo.RequestedNames(), kCheck);
        EXPECT_THAT(install.StagedNames(), ElementsAre("dwn.list", "dwn.list.minisig"));
    }
}

// What an earlier pass left is cleared before anything is asked: every
// "*.update" entry, hidden ones too, the staged list and its signature, and
// temporaries; other entries stay. A missing staging directory is no error.
TEST_F(UpdateClientTest, CheckStartsByClearingWhatAnEarlierPassStaged)
{
    PublishCurrent();
    EXPECT_EQ(Check(), "up to date");
    EXPECT_FALSE(fs::exists(install.Staging())) << "nothing to stage: the folder is not created";

    fs::create_directories(install.Staging());
    for (const std::string name : {"Balvix.update", ".hidden.update", "dwn.list", "dwn.list.minisig", ".bvx-tmp-a1B2c3",
                                   "notes.txt", "update", "x.update.old"})
        WriteFile(install.Staging() / name, "left over");
    repo.SetRefusing(true);
    EXPECT_EQ(Check(), "no answer");
    EXPECT_THAT(install.StagedNames(), ElementsAre("notes.txt", "update", "x.update.old"));
}

TEST_F(UpdateClientTest, ListedFileOfExactlyTheCapIsStagedOneByteMoreIsNot)
{
    TUpdateParams params = Params();
    params.MaxFileSize = 1000;
    published.PublishRelease("1.0.4", {{"fits", std::string(1000, 'f')}});
    EXPECT_EQ(Check(params), "staged");
    EXPECT_EQ(Staged("fits"), std::string(1000, 'f'));
    published.PublishRelease("1.0.5", {{"Balvix", std::string(1001, 'b')}});
    EXPECT_EQ(Check(params), "not staged");
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
}

TEST_F(UpdateClientTest, EndlessListedFileEndsAtTheCapAndNothingMoreIsAsked)
{
    TUpdateParams params = Params();
    params.DataWait = 30s;
    params.MaxFileSize = 4 * 1024 * 1024;
    published.PublishRelease("1.0.4", {{"Balvix", "client"}, {"libpondial.so", "library"}});
    for (auto kind : {fake::Hostile::Endless, fake::Hostile::EndlessChunked}) {
        SCOPED_TRACE(std::string(fake::HostileName(kind)));
        repo.Log().Clear();
        repo.SetHostile("Balvix", kind);
        EXPECT_EQ(Check(params), "not staged");
        EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"Balvix"}));
        EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
    }
}

TEST_F(UpdateClientTest, PassDeadlineEndsATricklingFileAndNothingMoreIsAsked)
{
    published.PublishRelease("1.0.4", {{"Balvix", "client"}, {"libpondial.so", "library"}});
    fake::HostileOptions trickle;
    trickle.trickleInterval = 100ms;
    repo.SetHostile("Balvix", fake::Hostile::Trickle, trickle);
    // The data wait never ends a byte every 100 ms; the pass's deadline does.
    const TUpdateParams params{install.ExeDir(), 30s, kDefaultMaxFileSize, std::chrono::steady_clock::now() + 4s};
    EXPECT_EQ(Check(params), "not staged");
    EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"Balvix"}));
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
    EXPECT_EQ(Check(params), "no answer") << "past the deadline nothing is asked";
    EXPECT_EQ(repo.RequestedNames(), Then(kCheck, {"Balvix"}));
}

// Every hostile reply as the version file, the list and a listed file: each
// request ends in its failure within its bound, leaving nothing staged. Only
// the many lines are read, as lines are: after the version file's first line
// they count for nothing, and in the list or a file they are bytes no
// signature vouches for.
TEST_F(UpdateClientTest, HostileRepositoryTable)
{
    fake::HostileOptions options;
    options.trickleInterval = 100ms;
    options.location = "/mirror/Balvix/update/other";
    published.Publish("other", "1.0.9\r\n");
    published.PublishRelease("1.0.3", {{"Balvix", "client\r\nbytes\r\n"}});
    const Names whole = Then(kCheck, {"Balvix", "Balvix.minisig"});
    const auto params = [&] {
        // Memory is bounded by 1 MiB a file, time by 3 s a pass; the data wait
        // (30 s) never fires.
        return TUpdateParams{install.ExeDir(), 30s, 1024 * 1024, std::chrono::steady_clock::now() + 3s};
    };
    struct Target {
        std::string name;
        std::string outcome;       // for every kind but the many lines
        std::string manyLines;     // for those
        Names asked, askedByLines; // the same
    };
    const Target targets[] = {
        {"bvx.vers", "no answer", "staged", {"bvx.vers"}, whole},
        {"dwn.list", "no answer", "refused", {"bvx.vers", "dwn.list"}, kCheck},
        {"Balvix", "not staged", "not staged", Then(kCheck, {"Balvix"}), whole},
    };
    for (const auto &kind : fake::HostileKinds()) {
        const bool manyLines = kind.kind == fake::Hostile::ManyLines;
        for (const auto &target : targets) {
            SCOPED_TRACE(std::string(kind.name) + " as " + target.name);
            repo.Log().Clear();
            repo.SetHostile(target.name, kind.kind, options);
            EXPECT_EQ(Check(params()), manyLines ? target.manyLines : target.outcome);
            EXPECT_EQ(repo.RequestedNames(), manyLines ? target.askedByLines : target.asked);
            EXPECT_EQ(install.StagedNames(),
                      manyLines && target.manyLines == "staged"
                          ? Names({"Balvix.minisig.update", "Balvix.update", "dwn.list", "dwn.list.minisig"})
                          : Names{})
                << "no partial file is left";
            repo.SetFault(target.name, fake::FileFault::None);
        }
    }
}

} // namespace
