// Two programs share one hive file without a lock of their own: the client
// and the launcher write their values while the other one runs.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "HiveTestSupport.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using hivetest::HiveToolPath;
using hivetest::Sqlite;
using platform::Hive;
using testsupport::Piped;
using testsupport::Subprocess;

namespace {

constexpr const char *kKey = "Software\\BalvixClient";

// How many writes each writer makes, and how often it opens the hive afresh
// (as every settings operation does).
constexpr int kWrites = 10000;
constexpr int kReopenEvery = 50;

TEST(HiveConcurrency, TwoWritersOfOneKeyLoseNothing)
{
    testsupport::TestUser user;
    const fs::path file = platform::DefaultHivePath();
    // Both start on a missing hive, so they also race to create it.
    std::vector<Subprocess> writers;
    for (const char *value : {"Version", "SuccesNewDownload"})
        writers.emplace_back(std::vector<std::string>{HiveToolPath(), "count", file.string(), value,
                                                      std::to_string(kWrites), std::to_string(kReopenEvery)},
                             Piped());
    for (auto &writer : writers)
        writer.WriteLine("go");
    for (auto &writer : writers) {
        EXPECT_EQ(writer.ReadLine(), "done " + std::to_string(kWrites));
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    EXPECT_EQ(Sqlite(file, "SELECT name, type, hex(data) FROM reg_values ORDER BY name;"),
              (std::vector<std::string>{"SuccesNewDownload|4|10270000", "Version|4|10270000"}));
    EXPECT_EQ(Sqlite(file, "SELECT path FROM reg_keys;"), std::vector<std::string>{kKey});
}

// Programs that find no hive at the same moment all open it: one of them
// creates the schema, none fails.
TEST(HiveConcurrency, ProgramsCreatingTheHiveAtOnceAllSucceed)
{
    testsupport::TestUser user;
    constexpr int kRounds = 50;
    constexpr int kPrograms = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path file = user.configHome() / ("hive" + std::to_string(round)) / "registry.sqlite";
        std::vector<Subprocess> programs;
        for (int i = 0; i < kPrograms; ++i)
            programs.emplace_back(
                std::vector<std::string>{HiveToolPath(), "count", file.string(), "v" + std::to_string(i), "3", "1"},
                Piped());
        for (auto &program : programs)
            program.WriteLine("go");
        for (auto &program : programs) {
            EXPECT_EQ(program.ReadLine(), "done 3");
            EXPECT_EQ(program.Wait(), 0);
        }
        EXPECT_EQ(Sqlite(file, "SELECT group_concat(name || '=' || hex(data), ' ') FROM "
                               "(SELECT * FROM reg_values ORDER BY name);"),
                  std::vector<std::string>{"v0=03000000 v1=03000000 v2=03000000 v3=03000000"});
    }
}

// The writer prints each number only after its value was committed; killed
// at any moment, everything it printed must still be there.
TEST(HiveConcurrency, AWriterKilledMidwayLeavesEveryCommittedValue)
{
    testsupport::TestUser user;
    const fs::path file = platform::DefaultHivePath();
    int committedBefore = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string prefix = "r" + std::to_string(round);
        Subprocess writer({HiveToolPath(), "each", file.string(), prefix, "100000000"}, Piped());
        writer.WriteLine("go");
        const int killAfter = 500 * round;
        int committed = 0;
        while (committed < killAfter) {
            std::string line = writer.ReadLine();
            ASSERT_FALSE(line.empty()) << "the writer stopped";
            committed = std::stoi(line);
        }
        writer.Signal(SIGKILL);
        // Numbers already printed before the kill landed were committed too.
        for (std::string line = writer.ReadLine(); !line.empty(); line = writer.ReadLine())
            committed = std::stoi(line);
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL);

        EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
        const std::string committedHere =
            "SELECT count(*) FROM reg_values WHERE name LIKE '" + prefix + ".%' AND CAST(substr(name, " +
            std::to_string(prefix.size() + 2) + ") AS INTEGER) BETWEEN 1 AND " + std::to_string(committed) +
            " AND data = CAST(substr(name, " + std::to_string(prefix.size() + 2) + ") AS BLOB);";
        EXPECT_EQ(Sqlite(file, committedHere), std::vector<std::string>{std::to_string(committed)});
        // At most the one write under way when the kill came may have landed
        // without being reported.
        const auto all = Sqlite(file, "SELECT count(*) FROM reg_values WHERE name LIKE '" + prefix + ".%';");
        ASSERT_EQ(all.size(), 1u);
        EXPECT_LE(std::stoi(all[0]) - committed, 1);

        // The hive opens and takes new writes; the earlier rounds are intact.
        auto hive = Hive::Open(Hive::Mode::ExistingOnly, file);
        ASSERT_TRUE(hive);
        auto last = hive->ReadValue(kKey, prefix + "." + std::to_string(committed));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->data, std::to_string(committed));
        hive->WriteValue(kKey, "after", platform::REG_SZ, prefix);
        if (round > 1) {
            auto earlier =
                hive->ReadValue(kKey, "r" + std::to_string(round - 1) + "." + std::to_string(committedBefore));
            EXPECT_TRUE(earlier);
        }
        committedBefore = committed;
    }
}

} // namespace
