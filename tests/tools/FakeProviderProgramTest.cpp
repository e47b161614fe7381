// The bvx-fake-provider program as scripts and end-to-end tests run it.
#include <gtest/gtest.h>

#include <map>

#include "FakeProviderProgram.h"
#include "TestEnv.h"
#include "platform/Http.h"
#include "tools/FakeAccountService.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Program = testsupport::FakeProviderProgram;

namespace {

// The outcome of one request together with the body, which PerformHttp hands over in pieces
// through a callback.
struct Fetched {
    platform::HttpResult result;
    std::string body;
};

// Sends the same login body whatever the path. Tests compare the recorded request with these exact
// 24 bytes, so a change here must be made there too.
Fetched Fetch(const std::string &address, const std::string &path = "/stat.php")
{
    platform::HttpRequest request;
    request.url = "http://" + address + path;
    request.body = "userlogin=u&userpasswd=p";
    request.dataWait = std::chrono::milliseconds(300);
    Fetched fetched;
    fetched.result = platform::PerformHttp(request, [&](std::string_view b) {
        fetched.body.append(b);
        return true;
    });
    return fetched;
}

TEST(FakeProviderProgram, ServesEachServersBehaviourAndRecordsRequests)
{
    testsupport::TempDir dir;
    // Both spellings of an option with a value are used. In --server=2=html404 the first '=' ends
    // the option's name, and the rest, 2=html404, is the KEY=VALUE pair.
    Program program(dir.path(), {"--server", "1=refusal", "--server=2=html404", "--server", "3=refused", "--port-file",
                                 (dir.path() / "ports").string(), "--record-dir", (dir.path() / "requests").string()});
    auto ports = program.WaitForPorts(dir.path() / "ports");
    // Three servers with two entries each, the address and the port alone. No repository was asked
    // for, so it adds none.
    ASSERT_EQ(ports.size(), 6u);
    EXPECT_EQ(ports["SERVER1"], "127.0.0.1:" + ports["SERVER1_PORT"]);

    EXPECT_EQ(Fetch(ports["SERVER1"]).body, "0\r\n");
    const Fetched page = Fetch(ports["SERVER2"]);
    EXPECT_EQ(page.result.status, 404);
    EXPECT_NE(page.body.find("<html>"), std::string::npos);
    // A refused connection yields no reply at all, so the only thing to check is that the result
    // is not complete.
    EXPECT_FALSE(Fetch(ports["SERVER3"]).result.complete);

    // The program is stopped before its records are read, and a clean stop counts as exit code 0.
    EXPECT_EQ(program.Stop(), 0);
    const std::string first = ReadFile(dir.path() / "requests" / "0001-server1.http");
    // rfind with position 0 looks only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind("POST /stat.php HTTP/1.0\r\n", 0), 0u);
    // The login body is 24 characters long: 11 for the user, 1 for the ampersand and 12 for the
    // password. It must be the very end of the record.
    EXPECT_EQ(first.substr(first.size() - 24), "userlogin=u&userpasswd=p");
    EXPECT_TRUE(fs::exists(dir.path() / "requests" / "0002-server2.http"));
    // The account servers share one count, so server 2 got 0002. The refused third server received
    // no request, hence no 0003.
    EXPECT_FALSE(fs::exists(dir.path() / "requests" / "0003-server3.http"));
    EXPECT_EQ(program.Stdout(), ReadFile(dir.path() / "ports"));
}

TEST(FakeProviderProgram, ServesAndRecordsTheRepository)
{
    testsupport::TempDir dir;
    // The folder given to --repo-dir holds the file directly, while clients ask for it under
    // /Balvix/update/.
    WriteFile(dir.path() / "repo" / "bvx.vers", "1.0.9\r\n");
    Program program(dir.path(), {"--repo-dir", (dir.path() / "repo").string(), "--port-file",
                                 (dir.path() / "ports").string(), "--record-dir", (dir.path() / "requests").string()});
    auto ports = program.WaitForPorts(dir.path() / "ports");
    ASSERT_EQ(ports.count("REPOSITORY"), 1u);

    EXPECT_EQ(Fetch(ports["REPOSITORY"], "/Balvix/update/bvx.vers").body, "1.0.9\r\n");
    // No card option was given, so the account servers fall back to the demo card even when the
    // repository is on.
    EXPECT_EQ(Fetch(ports["SERVER1"]).body, fake::DemoCard());
    EXPECT_EQ(program.Stop(), 0);
    const std::string recorded = ReadFile(dir.path() / "requests" / "0001-repository.http");
    // Fetch posts its login body here as well, which is why a plain file is recorded as a POST.
    EXPECT_EQ(recorded.rfind("POST /Balvix/update/bvx.vers HTTP/1.0\r\n", 0), 0u) << recorded;
    EXPECT_TRUE(fs::exists(dir.path() / "requests" / "0001-server1.http")) << "each service counts its own";
}

TEST(FakeProviderProgram, DemoCardByDefault)
{
    testsupport::TempDir dir;
    Program program(dir.path(), {"--demo", "--port-file", (dir.path() / "ports").string()});
    auto ports = program.WaitForPorts(dir.path() / "ports");
    for (const char *server : {"SERVER1", "SERVER2", "SERVER3"})
        EXPECT_EQ(Fetch(ports[server]).body, fake::DemoCard()) << server;
    EXPECT_EQ(program.Stop(), 0);
}

TEST(FakeProviderProgram, CardFromFileWithServerAddressesAndAPage)
{
    testsupport::TempDir dir;
    // The card must name a port that is not known until the program has started, so the file holds
    // a placeholder that the program fills in.
    WriteFile(dir.path() / "card.xml", "<a><card><news>http://{{server1}}/news.html</news></card></a>");
    WriteFile(dir.path() / "news.html", "<html>Новости</html>");
    Program program(dir.path(), {"--card-file", (dir.path() / "card.xml").string(), "--page",
                                 "/news.html=" + (dir.path() / "news.html").string(), "--server", "2=chunked",
                                 "--port-file", (dir.path() / "ports").string()});
    auto ports = program.WaitForPorts(dir.path() / "ports");
    // The expected text can be built only now, from the address the program reported.
    const std::string card = "<a><card><news>http://" + ports["SERVER1"] + "/news.html</news></card></a>";
    EXPECT_EQ(Fetch(ports["SERVER1"]).body, card);
    // Server 2 sends the card in chunks. The client must join them, so the body equals that of
    // server 1 with no chunk sizes left in it.
    EXPECT_EQ(Fetch(ports["SERVER2"]).body, card);
    EXPECT_EQ(Fetch(ports["SERVER1"], "/news.html").body, "<html>Новости</html>");
    EXPECT_EQ(program.Stop(), 0);
}

TEST(FakeProviderProgram, PrintsTheDemoCard)
{
    testsupport::TempDir dir;
    Program program(dir.path(), {"--print-demo-card"});
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Stdout(), fake::DemoCard());
}

TEST(FakeProviderProgram, WrongCommandLinesAreRefusedWithAReason)
{
    // Each row pairs the arguments with a part of the message expected on standard error. "5x"
    // starts with a valid number and must still be refused, and --port-file fails because it is
    // the last word with no value after it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--server", "4=card"}, "no account server \"4\""},
        {{"--server", "1=bogus"}, "unknown behaviour \"bogus\""},
        {{"--server", "card"}, "--server wants KEY=VALUE"},
        {{"--port-file"}, "--port-file needs a value"},
        {{"--demo=1"}, "--demo takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--card-file", "/nonexistent/card.xml"}, "cannot read /nonexistent/card.xml"},
        {{"--repo-fault", "Balvix=bogus"}, "unknown fault \"bogus\""},
        {{"--trickle-ms", "0"}, "not a positive number of milliseconds \"0\""},
        {{"--trickle-ms", "5x"}, "not a positive number of milliseconds \"5x\""},
    };
    for (const auto &[args, reason] : cases) {
        // A fresh folder and process for each row, so output from one case cannot satisfy the
        // next.
        testsupport::TempDir dir;
        Program program(dir.path(), args);
        // These runs must end by themselves, so the test waits for the exit rather than stopping
        // the program.
        EXPECT_NE(program.Wait(), 0) << args[0];
        EXPECT_NE(program.Stderr().find(reason), std::string::npos) << program.Stderr();
    }
}

TEST(FakeProviderProgram, HostileRepliesByName)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "repo");
    WriteFile(dir.path() / "repo" / "Balvix", "a released client");
    Program program(dir.path(),
                    {"--server", "1=trickle", "--trickle-ms", "50", "--server", "2=endless-chunked", "--server",
                     "3=redirect", "--redirect-to", "/moved", "--repo-dir", (dir.path() / "repo").string(),
                     "--repo-fault", "Balvix=reset", "--port-file", (dir.path() / "ports").string()});
    auto ports = program.WaitForPorts(dir.path() / "ports");
    // The bounds are set apart so that each hostile server trips a known one: 1 MiB of body, 1
    // second in all, and a 30 second wait for data that the deadline comes well before.
    const auto fetch = [](const std::string &address, const std::string &path) {
        platform::HttpRequest request;
        request.url = "http://" + address + path;
        request.dataWait = std::chrono::seconds(30);
        request.maxBody = 1024 * 1024;
        request.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        return platform::PerformHttp(request, [](std::string_view) { return true; });
    };
    // At 50 ms a byte, about 20 bytes arrive in the 1 second allowed. That is far below maxBody,
    // and no gap comes near dataWait, so only the deadline can end the request.
    EXPECT_TRUE(fetch(ports["SERVER1"], "/stat.php").deadlinePassed) << "a byte every 50 ms, for ever";
    // Here the size limit must come first: more than 1 MiB has to arrive within the same second.
    EXPECT_TRUE(fetch(ports["SERVER2"], "/stat.php").bodyTooLarge) << "chunks for ever";
    const auto redirect = fetch(ports["SERVER3"], "/stat.php");
    EXPECT_EQ(redirect.status, 302);
    const auto reset = fetch(ports["REPOSITORY"], "/Balvix/update/Balvix");
    EXPECT_FALSE(reset.complete);
    // Neither of the client's own bounds was reached, so the failure came from the connection
    // itself.
    EXPECT_FALSE(reset.bodyTooLarge || reset.deadlinePassed) << reset.error;
    EXPECT_EQ(program.Stop(), 0);
}

} // namespace
