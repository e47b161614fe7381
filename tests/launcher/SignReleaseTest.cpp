// scripts/sign-release makes a release the launcher takes: its list expires
// 30 days ahead by default, and it signs for at most 90, the longest life the
// launcher accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "launcher/Release.h"
#include "launcher/UpdateClient.h"

namespace {

using namespace launchertest;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(SignRelease, ListExpiresThirtyDaysAheadByDefaultAndNinetyAtMost)
{
    using std::chrono::days;
    struct Case {
        std::string what;
        std::vector<std::string> days; // the optional argument
        std::optional<int> expiresIn;  // nullopt: the script refuses
    };
    const Case cases[] = {
        {"no DAYS", {}, 30},      {"1 day", {"1"}, 1},   {"90 days", {"90"}, 90}, {"091 is 91", {"091"}, {}},
        {"91 days", {"91"}, {}},  {"0 days", {"0"}, {}}, {"a year", {"365"}, {}}, {"no number", {"30d"}, {}},
        {"negative", {"-5"}, {}}, {"empty", {""}, {}},
    };
    testsupport::TempDir dir;
    const SigningKey maker(dir.path() / "key");
    const auto keys = platform::ParseMinisignKeys(ReadFile(maker.PublicKeyFile()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir.path() / "repo";
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteFile(folder / "Balvix", "client");
        std::vector<std::string> argv = {(testsupport::SourceDir() / "scripts" / "sign-release").string(),
                                         folder.string(), "1.0.3", (dir.path() / "key" / "maker.key").string()};
        argv.insert(argv.end(), c.days.begin(), c.days.end());
        testsupport::SubprocessOptions quiet;
        quiet.errors = testsupport::Stream::Null();
        const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const int status = testsupport::Run(argv, {}, quiet).status;
        // The launcher checks a list after it was signed: the moment after
        // the script ended, never the one before it began.
        const auto after = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        if (!c.expiresIn) {
            EXPECT_EQ(status, 2);
            EXPECT_FALSE(fs::exists(folder / "dwn.list.minisig"));
            continue;
        }
        ASSERT_EQ(status, 0);
        std::string why;
        const auto list =
            VerifyReleaseList(ReadFile(folder / "dwn.list"), ReadFile(folder / "dwn.list.minisig"), keys, &why);
        ASSERT_TRUE(list) << why;
        EXPECT_GE(list->Expires, before + days(*c.expiresIn));
        EXPECT_LE(list->Expires, after + days(*c.expiresIn));
        EXPECT_EQ(ListRefusal(*list, {}, TListClock{after, kDefaultMaxListLife}), "") << "the launcher takes it";
    }
}

} // namespace
