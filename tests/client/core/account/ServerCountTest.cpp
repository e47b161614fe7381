// Every account server the build counts is read from unchanged.ini, handed to
// the refresh and asked in turn. Built twice: with the installation's three
// servers, and with a fourth, which must work without another change.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "AccountTestSupport.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "client/core/Refresh.h"
#include "client/core/SettingsProc.h"

using namespace accounttest;

namespace {

const std::string kCard = "<card>answer</card>\r\n";

std::string ServerName(int n)
{
    return "stat" + std::to_string(n) + ".provider.test";
}

TEST(ServerCount, EveryServerOfTheInstallationReachesTheRefresh)
{
    testsupport::TestUser user;
    const testsupport::TempDir install;
    testsupport::WriteFile(install.path() / "unchanged.ini", testsupport::ServersSection(ServerName));
    TSettings S;
    ResetSettings(S, platform::FileProtection());
    LoadSettings(S, install.path().string() + "/", platform::FileProtection());
    const TAccessInetParam param = RefreshRequest(S, {});
    ASSERT_EQ(param.Servers.size(), std::size_t(fake::kAccountServers));
    for (int n = 1; n <= fake::kAccountServers; ++n) {
        EXPECT_EQ(S.Servers[n], ServerName(n));
        EXPECT_EQ(param.Servers[n], ServerName(n));
    }
}

class ServerCountQuery : public QueryTest<::testing::TestWithParam<int>> {};

// Every server before the last one answers nothing; the last one is asked,
// answers and is remembered.
TEST_P(ServerCountQuery, TheLastServerIsAskedAndRemembered)
{
    const int answering = GetParam();
    fake::FakeAccountService service(kCard);
    for (int n = 1; n <= fake::kAccountServers; ++n)
        service.SetBehaviour(n, n == answering ? fake::CardBehaviour(kCard) : fake::BodyBehaviour(""));
    const QueryOutcome first = RunQuery(service, ParamFor(service));
    std::vector<int> upTo(std::size_t(answering), 0);
    std::iota(upTo.begin(), upTo.end(), 1);
    EXPECT_EQ(first.ending, "ready");
    EXPECT_EQ(first.asked, upTo);
    EXPECT_EQ(first.lastGoodServer, answering);

    const QueryOutcome next = RunQuery(service, ParamFor(service));
    EXPECT_EQ(next.asked, std::vector<int>{answering});
}

INSTANTIATE_TEST_SUITE_P(EachServer, ServerCountQuery, ::testing::Range(1, fake::kAccountServers + 1));

} // namespace
