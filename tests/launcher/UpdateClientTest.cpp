// The update client against a real loopback repository: the requests on the
// wire, the version check, the download list and the staged files.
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

class UpdateClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(repoDir);
        install.SetRepository(repo.BaseAddress());
        fs::create_directories(install.Staging());
        WriteText("Version", "1.0.2");
    }

    void Publish(const std::string &name, const std::string &bytes) { WriteFile(repoDir / name, bytes); }
    // The files "Balvix" and "libpondial.so" under the given list.
    void PublishTwoFiles(const std::string &list)
    {
        Publish("dwn.list", list);
        Publish("Balvix", "client");
        Publish("libpondial.so", "library");
    }
    std::string Staged(const std::string &name) { return ReadFile(install.Staging() / (name + ".update")); }
    TUpdateParams Params() const { return {install.ExeDir(), 300ms}; }

    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    fs::path repoDir = user.root() / "repo";
    fake::FakeRepository repo{repoDir, "/mirror"};
};

TEST_F(UpdateClientTest, RequestIsABodilessHttp10Post)
{
    Publish("bvx.vers", "1.0.3\r\n");
    ASSERT_TRUE(CheckNewVersion(Params()));
    const auto requests = repo.Log().All();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, "POST /mirror/Balvix/update/bvx.vers HTTP/1.0\r\n"
                               "Host: 127.0.0.1:" +
                                   std::to_string(repo.Port()) +
                                   "\r\n"
                                   "Accept: */*\r\n" // curl's own; no Content-Type, no Content-Length
                                   "\r\n");
}

TEST_F(UpdateClientTest, BaseAddressKeepsSchemePortAndPath)
{
    Publish("bvx.vers", "1.0.3");
    const std::string host = "127.0.0.1:" + std::to_string(repo.Port());
    for (const std::string &base :
         std::vector<std::string>{"http://" + host + "/mirror", host + "/mirror", "HTTP://" + host + "/mirror",
                                  "localhost:" + std::to_string(repo.Port()) + "/mirror"}) {
        repo.Log().Clear();
        install.SetRepository(base);
        EXPECT_TRUE(CheckNewVersion(Params())) << base;
        EXPECT_THAT(repo.RequestedNames(), ElementsAre("bvx.vers")) << base;
    }
}

// An https repository is asked over TLS, its certificate checked: only one
// for the address, from an authority trusted (the system's store, or the
// file a test names), lets a request through to the repository behind.
TEST_F(UpdateClientTest, HttpsRepositoryIsAskedOverTlsWithItsCertificateChecked)
{
    Publish("bvx.vers", "1.0.3\r\n");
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
        EXPECT_EQ(CheckNewVersion(params), c.through);
        EXPECT_EQ(repo.RequestedNames(), c.through ? std::vector<std::string>{"bvx.vers"} : std::vector<std::string>{});
        // A name is checked once the handshake is over, so only a refusal
        // of the chain shows on the server's side.
        if (c.through) {
            EXPECT_EQ(front.Handshakes(), 1) << "the request went over TLS";
        }
    }
}

TEST_F(UpdateClientTest, VersionCheckComparesTheFirstLineWithTheInstalledVersion)
{
    struct Case {
        std::string file;
        std::optional<std::string> installed; // nullopt: no "Version" value
        bool newer;
    };
    const Case cases[] = {
        {"1.0.3\r\n", "1.0.2", true},
        {"1.0.2\r\n", "1.0.2", false},
        {"1.0.10\r\n", "1.0.2", false},
        {"1.0.2 \r\n", "1.0.2", true},
        {"1.0.1\r\n9.9.9\r\n", "1.0.2", false}, // the second line is never read
        {"1.0.3\n1.0.0\n", "1.0.2", true},
        {"", "1.0.2", false},              // no line at all
        {"\r\n9.9.9\r\n", "1.0.2", false}, // the first line is empty
        {"9.9.9", "", false},
        {"9.9.9", std::nullopt, false},
    };
    for (const auto &c : cases) {
        Publish("bvx.vers", c.file);
        if (c.installed)
            WriteText("Version", *c.installed);
        else
            DeleteAppValue("Version");
        EXPECT_EQ(CheckNewVersion(Params()), c.newer) << testing::PrintToString(c.file);
    }
}

TEST_F(UpdateClientTest, VersionCheckFailsWithTheRequest)
{
    Publish("bvx.vers", "9.9.9\r\n");
    for (auto fault : {fake::FileFault::NotFound, fake::FileFault::ServerError, fake::FileFault::Short,
                       fake::FileFault::Stall, fake::FileFault::Silent}) {
        repo.SetFault("bvx.vers", fault);
        EXPECT_FALSE(CheckNewVersion(Params())) << static_cast<int>(fault);
    }
    repo.SetFault("bvx.vers", fake::FileFault::None);
    EXPECT_TRUE(CheckNewVersion(Params()));
    repo.SetRefusing(true);
    EXPECT_FALSE(CheckNewVersion(Params()));
}

TEST_F(UpdateClientTest, VersionCheckWithoutConfigurationAsksTheLocalMachine)
{
    fs::remove(install.File("unchanged.ini"));
    EXPECT_EQ(ReadRepository(install.ExeDir()), "");
    // Port 80 of this machine: whatever answers there, our repository is not asked.
    CheckNewVersion(Params());
    EXPECT_EQ(repo.Log().Count(), 0u);
}

TEST_F(UpdateClientTest, FileListHoldsTheLinesOrNothing)
{
    Publish("dwn.list", "Balvix\r\nBalvix.minisig\r\nlibpondial.so\r\n");
    std::vector<std::string> list = {"left over"};
    EXPECT_TRUE(FetchFileList(list, Params()));
    EXPECT_THAT(list, ElementsAre("Balvix", "Balvix.minisig", "libpondial.so"));

    repo.SetFault("dwn.list", fake::FileFault::ServerError);
    EXPECT_FALSE(FetchFileList(list, Params()));
    EXPECT_THAT(list, IsEmpty());
}

TEST_F(UpdateClientTest, DownloadStoresTheBodyByteForByte)
{
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i)
        bytes += static_cast<char>(i % 256); // NUL, CR, LF and high bytes among them
    Publish("Balvix", bytes);
    EXPECT_TRUE(DownloadFile("Balvix", Params()));
    EXPECT_EQ(Staged("Balvix"), bytes);
    EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update"));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("Balvix"));
}

TEST_F(UpdateClientTest, FailedDownloadLeavesAnEarlierStagedFileAsItWas)
{
    Publish("Balvix", std::string(100000, 'n'));
    WriteFile(install.Staging() / "Balvix.update", "earlier");
    for (auto fault : {fake::FileFault::NotFound, fake::FileFault::ServerError, fake::FileFault::Short,
                       fake::FileFault::Stall, fake::FileFault::Silent}) {
        repo.SetFault("Balvix", fault);
        EXPECT_FALSE(DownloadFile("Balvix", Params())) << static_cast<int>(fault);
        EXPECT_EQ(Staged("Balvix"), "earlier") << static_cast<int>(fault);
        EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update")) << "no temporary file is left";
    }
    repo.SetFault("Balvix", fake::FileFault::None);
    fs::remove(repoDir / "Balvix");
    EXPECT_FALSE(DownloadFile("Balvix", Params()));
    EXPECT_EQ(Staged("Balvix"), "earlier");
}

TEST_F(UpdateClientTest, StagedSymbolicLinkIsReplacedNotWrittenThrough)
{
    const fs::path outside = user.root() / "outside";
    WriteFile(outside, "precious");
    fs::create_symlink(outside, install.Staging() / "Balvix.update");
    Publish("Balvix", "new client");
    EXPECT_TRUE(DownloadFile("Balvix", Params()));
    EXPECT_FALSE(fs::is_symlink(install.Staging() / "Balvix.update"));
    EXPECT_EQ(Staged("Balvix"), "new client");
    EXPECT_EQ(ReadFile(outside), "precious");
}

TEST_F(UpdateClientTest, NamesGoIntoTheAddressUnescaped)
{
    Publish("plus+sign", "plus");
    EXPECT_TRUE(DownloadFile("plus+sign", Params()));
    EXPECT_EQ(Staged("plus+sign"), "plus");

    // Not escaped to "%2541": the server itself reads "%41" as "A".
    Publish("percentA", "percent");
    EXPECT_TRUE(DownloadFile("percent%41", Params()));
    EXPECT_EQ(Staged("percent%41"), "percent");
    EXPECT_THAT(repo.Log().All().back().raw, testing::StartsWith("POST /mirror/Balvix/update/percent%41 HTTP/1.0\r\n"));

    // An address with a blank is no address the HTTP client sends: the request fails.
    repo.Log().Clear();
    Publish("with blank", "blank");
    EXPECT_FALSE(DownloadFile("with blank", Params()));
    EXPECT_EQ(repo.Log().Count(), 0u);
    EXPECT_FALSE(fs::exists(install.Staging() / "with blank.update"));
}

TEST_F(UpdateClientTest, NamesThatAreNotPlainAreNeitherRequestedNorStored)
{
    WriteFile(user.root() / "evil", "kept");
    for (const std::string &name :
         std::vector<std::string>{"", ".", "..", "../evil", "sub/file", std::string("a\0b", 3)}) {
        EXPECT_FALSE(DownloadFile(name, Params())) << testing::PrintToString(name);
    }
    EXPECT_EQ(repo.Log().Count(), 0u);
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_EQ(ReadFile(user.root() / "evil"), "kept");
}

TEST_F(UpdateClientTest, FileThatCannotBeStoredIsAnError)
{
    Publish("Balvix", "client");
    const std::string tooLong(250, 'x'); // with ".update" longer than a file name may be
    Publish(tooLong, "client");
    fs::create_directory(install.Staging() / "libpondial.so.update");
    Publish("libpondial.so", "library");

    const std::pair<std::string, std::errc> cases[] = {
        {tooLong, std::errc::filename_too_long},
        {"libpondial.so", std::errc::is_a_directory},
    };
    for (const auto &[name, expected] : cases) {
        try {
            DownloadFile(name, Params());
            ADD_FAILURE() << name << " was stored";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), std::make_error_code(expected)) << error.what();
        }
    }
    EXPECT_THAT(install.StagedNames(), ElementsAre("libpondial.so.update")) << "no temporary file is left";

    fs::remove_all(install.Staging());
    EXPECT_THROW(DownloadFile("Balvix", Params()), std::system_error);
}

TEST_F(UpdateClientTest, DownloadAllFetchesEveryListedFile)
{
    Publish("dwn.list", "Balvix\r\nlibpondial.so\r\n");
    Publish("Balvix", "client");
    Publish("libpondial.so", "library");
    EXPECT_TRUE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "Balvix", "libpondial.so"));
    EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update", "libpondial.so.update"));
    EXPECT_EQ(Staged("libpondial.so"), "library");
}

TEST_F(UpdateClientTest, DownloadAllWithAnEmptyListFetchesNothingAndSucceeds)
{
    Publish("dwn.list", "");
    EXPECT_TRUE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list"));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(UpdateClientTest, DownloadAllStopsWhenTheListFails)
{
    Publish("Balvix", "client");
    EXPECT_FALSE(DownloadAll(Params())); // no dwn.list: 404
    repo.SetFault("dwn.list", fake::FileFault::Short);
    Publish("dwn.list", "Balvix\r\n");
    EXPECT_FALSE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "dwn.list"));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(UpdateClientTest, DownloadAllGoesOnAfterAFailedFileButFails)
{
    Publish("dwn.list", "a\r\nb\r\nc\r\n");
    for (const std::string name : {"a", "b", "c"})
        Publish(name, name);
    repo.SetFault("b", fake::FileFault::Short);
    EXPECT_FALSE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "a", "b", "c"));
    EXPECT_THAT(install.StagedNames(), ElementsAre("a.update", "c.update"));
}

TEST_F(UpdateClientTest, ListNamingAnythingButPlainFilesIsNoRelease)
{
    Publish("Balvix", "client");
    for (const std::string &list :
         std::vector<std::string>{"Balvix\r\n../Balvix\r\n", "Balvix\r\n\r\n.\r\n", "Balvix\n.\n", "Balvix\n..\n",
                                  "bin/Balvix\n", std::string("Balvix\nBal\0vix\n", 15)}) {
        repo.Log().Clear();
        Publish("dwn.list", list);
        EXPECT_FALSE(DownloadAll(Params())) << testing::PrintToString(list);
        EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list")) << testing::PrintToString(list);
    }
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(UpdateClientTest, DownloadAllClearsTemporariesOfAnInterruptedRun)
{
    WriteFile(install.Staging() / ".bvx-tmp-a1B2c3", "half a file");
    Publish("dwn.list", "");
    EXPECT_TRUE(DownloadAll(Params()));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(UpdateClientTest, BlankLinesOfTheListNameNoFile)
{
    PublishTwoFiles("\r\nBalvix\r\n\r\n \t\r\nlibpondial.so\n\n  \n");
    EXPECT_TRUE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "Balvix", "libpondial.so"));
    EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update", "libpondial.so.update"));

    // The list itself is still read line for line as it stands.
    std::vector<std::string> list;
    EXPECT_TRUE(FetchFileList(list, Params()));
    EXPECT_THAT(list, ElementsAre("", "Balvix", "", " \t", "libpondial.so", "", "  "));

    // A list of blank lines alone names nothing, and is no failure.
    repo.Log().Clear();
    Publish("dwn.list", "\r\n\r\n \r\n");
    EXPECT_TRUE(DownloadAll(Params()));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list"));
}

TEST_F(UpdateClientTest, ListedFileOfExactlyTheCapIsStoredOneByteMoreIsNot)
{
    TUpdateParams params = Params();
    params.MaxFileSize = 1000;
    Publish("fits", std::string(1000, 'f'));
    Publish("Balvix", std::string(1001, 'b'));
    WriteFile(install.Staging() / "Balvix.update", "earlier");
    EXPECT_TRUE(DownloadFile("fits", params));
    EXPECT_EQ(Staged("fits"), std::string(1000, 'f'));
    EXPECT_FALSE(DownloadFile("Balvix", params));
    EXPECT_EQ(Staged("Balvix"), "earlier");
    EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update", "fits.update")) << "no partial file is left";
}

TEST_F(UpdateClientTest, EndlessListedFileEndsAtTheCapAndTheNextFilesFollow)
{
    TUpdateParams params = Params();
    params.DataWait = 30s;
    params.MaxFileSize = 4 * 1024 * 1024;
    PublishTwoFiles("Balvix\r\nlibpondial.so\r\n");
    for (auto kind : {fake::Hostile::Endless, fake::Hostile::EndlessChunked}) {
        SCOPED_TRACE(std::string(fake::HostileName(kind)));
        fs::remove_all(install.Staging());
        fs::create_directories(install.Staging());
        repo.Log().Clear();
        repo.SetHostile("Balvix", kind);
        EXPECT_FALSE(DownloadAll(params));
        EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "Balvix", "libpondial.so"));
        EXPECT_THAT(install.StagedNames(), ElementsAre("libpondial.so.update")) << "no partial file is left";
    }
}

TEST_F(UpdateClientTest, PassDeadlineEndsATricklingFileAndNothingMoreIsAsked)
{
    PublishTwoFiles("Balvix\r\nlibpondial.so\r\n");
    fake::HostileOptions trickle;
    trickle.trickleInterval = 100ms;
    repo.SetHostile("Balvix", fake::Hostile::Trickle, trickle);
    // The data wait never ends a byte every 100 ms; the pass's deadline does.
    const TUpdateParams params{install.ExeDir(), 30s, kDefaultMaxFileSize, std::chrono::steady_clock::now() + 4s};
    EXPECT_FALSE(DownloadAll(params));
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "Balvix"));
    EXPECT_THAT(install.StagedNames(), IsEmpty()) << "no partial file is left";
    EXPECT_FALSE(CheckNewVersion(params)) << "past the deadline nothing is asked";
    EXPECT_THAT(repo.RequestedNames(), ElementsAre("dwn.list", "Balvix"));
}

// Every hostile reply as the version file, the list and a listed file: each
// request ends in its failure within its bound (only the many lines are
// read, as lines are), leaving no partial file and an earlier one as it was.
TEST_F(UpdateClientTest, HostileRepositoryTable)
{
    fake::HostileOptions options;
    options.trickleInterval = 100ms;
    options.location = "/mirror/Balvix/update/other";
    Publish("other", "1.0.9\r\n");
    Publish("bvx.vers", "1.0.3\r\n");
    Publish("dwn.list", "Balvix\r\n");
    const std::string client = "client\r\nbytes\r\n";
    Publish("Balvix", client);
    const auto params = [&] {
        // Memory is bounded by 1 MiB a file, time by 3 s a pass; the data wait
        // (30 s) never fires.
        return TUpdateParams{install.ExeDir(), 30s, 1024 * 1024, std::chrono::steady_clock::now() + 3s};
    };
    for (const auto &kind : fake::HostileKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        const bool readAsLines = kind.kind == fake::Hostile::ManyLines;

        repo.SetHostile("bvx.vers", kind.kind, options);
        EXPECT_EQ(CheckNewVersion(params()), readAsLines) << "only the first line counts";
        repo.SetFault("bvx.vers", fake::FileFault::None);

        repo.Log().Clear();
        WriteFile(install.Staging() / "Balvix.update", "earlier");
        repo.SetHostile("dwn.list", kind.kind, options);
        EXPECT_EQ(DownloadAll(params()), readAsLines) << "blank lines name no file";
        const std::vector<std::string> asked =
            readAsLines ? std::vector<std::string>{"dwn.list", "Balvix"} : std::vector<std::string>{"dwn.list"};
        EXPECT_EQ(repo.RequestedNames(), asked);
        repo.SetFault("dwn.list", fake::FileFault::None);

        WriteFile(install.Staging() / "Balvix.update", "earlier");
        repo.SetHostile("Balvix", kind.kind, options);
        EXPECT_EQ(DownloadFile("Balvix", params()), readAsLines);
        EXPECT_EQ(Staged("Balvix"), readAsLines ? fake::HostileReply(kind.kind, client, options).body : "earlier");
        EXPECT_THAT(install.StagedNames(), ElementsAre("Balvix.update")) << "no partial file is left";
        repo.SetFault("Balvix", fake::FileFault::None);

        EXPECT_THAT(repo.RequestedNames(), testing::Not(testing::Contains("other"))) << "no redirect is followed";
    }
}

} // namespace
