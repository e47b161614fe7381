// The simulated dial-up library, driven through its control tool and its
// state file, from several threads and processes at once.
#include "Subprocess.h"
#include "TestEnv.h"

#include "client/core/Pondial.h"
#include "pondial/sim/SimState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The test that loops over the files of the folder searches for this password, so its text must
// not turn up there for some other reason.
const std::string kEntry = "Norvane Inet";
const std::string kPassword = "Pw-7391-secret";

class PondialSim : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The returned text is empty when the library was bound. Binding happens once for the
        // suite because the tests all call the same functions.
        ASSERT_EQ(BindPondialFile((testsupport::BinDir() / "libpondial-sim.so").string()), "");
    }

    // GoogleTest builds a new fixture, and with it a new user_, for each test. The exact log and
    // state comparisons below count on starting without entries, links or log lines from another
    // test.
    void SetUp() override { user_.env().set("PONDIAL_SIM_DIR", folder().string()); }

    fs::path folder() const { return user_.root() / "sim"; }

    // Runs pondial-sim-ctl on our folder and expects it to succeed.
    std::string Ctl(const std::vector<std::string> &args, const std::string &input = {})
    {
        auto result = testsupport::RunSimCtl(args, input);
        // The message is built only when the check fails, and at(0) needs at least one argument.
        // The call without arguments therefore goes through CtlStatus.
        EXPECT_EQ(result.status, 0) << args.at(0);
        return result.output;
    }

    // Hands back the exit status unjudged, for tests in which failure is the expected answer: 1
    // when password-is finds no match, 2 when the arguments are refused.
    int CtlStatus(const std::vector<std::string> &args, const std::string &input = {})
    {
        return testsupport::RunSimCtl(args, input).status;
    }

    // Reads the file directly, so no control command has to succeed before a test can look at the
    // log.
    std::vector<std::string> Log() { return testsupport::SplitLines(testsupport::ReadFile(folder() / "calls.log")); }

    testsupport::TestUser user_;
};

TEST_F(PondialSim, WithoutItsFolderItActsAsIfNoServiceRan)
{
    user_.env().unset("PONDIAL_SIM_DIR");
    // Starts at 1 so that the check for 0 below shows a failed dial clearing the handle, not
    // merely leaving it alone.
    uint32_t handle = 1;
    // The three queries answer 0, just as they do for an entry that does not exist, while the
    // calls that act return 711.
    EXPECT_EQ(EntryIsPresent(kEntry), 0);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 0u);
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "user", kPassword), 711);
    EXPECT_EQ(DialUpRas(kEntry, handle), 711);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(RasHangUpConnect(1), 711);
}

TEST_F(PondialSim, EntriesAndLinksFollowTheControls)
{
    // The expected values are those after the last control. An `up` creates the entry along with
    // its link, `drop` ends the link but keeps the entry, and `drop` without a name reaches
    // kEntry's link even though "Other" came up later.
    struct Case {
        std::vector<std::vector<std::string>> controls;
        uint8_t present;
        uint8_t active;
    } cases[] = {
        {{}, 0, 0},
        {{{"entry", kEntry}}, 1, 0},
        {{{"up", kEntry}}, 1, 1},
        {{{"up", kEntry}, {"drop", kEntry}}, 1, 0},
        {{{"up", kEntry}, {"up", "Other"}, {"drop"}}, 1, 0},
        {{{"up", kEntry}, {"drop", "Other"}}, 1, 1},
        {{{"up", kEntry}, {"remove", kEntry}}, 0, 0},
        {{{"up", kEntry}, {"reset"}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.controls));
        // The cases share one folder, so what the previous case left there has to go first.
        Ctl({"reset"});
        for (const auto &control : c.controls)
            Ctl(control);
        EXPECT_EQ(EntryIsPresent(kEntry), c.present);
        EXPECT_EQ(EntryIsActive(kEntry), c.active);
        EXPECT_EQ(GetActiveEntryHandle(kEntry) != 0, c.active == 1);
    }
}

TEST_F(PondialSim, UpPrintsTheHandleOfTheLink)
{
    auto printed = Ctl({"up", kEntry});
    uint32_t handle = GetActiveEntryHandle(kEntry);
    EXPECT_EQ(printed, std::to_string(handle) + "\n");
    // Hanging up by handle ends the link once; a second attempt with the same number gets 6, and
    // so does 0, the value that stands for no link.
    EXPECT_EQ(RasHangUpConnect(handle), 0);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    EXPECT_EQ(RasHangUpConnect(handle), 6); // already ended
    EXPECT_EQ(RasHangUpConnect(0), 6);
}

TEST_F(PondialSim, DialResultsComeQueuedFirstThenFromTheStandingSetting)
{
    Ctl({"entry", kEntry});
    // These four are used up in order by the first four dials. The fifth finds the queue empty and
    // gets the standing result, which is still 0, hence two zeros in a row in the expected list.
    for (const char *code : {"678", "-1", "-2", "0"})
        Ctl({"next-dial", code});
    std::vector<int32_t> results;
    for (int i = 0; i < 5; ++i) {
        uint32_t handle = 0;
        results.push_back(DialUpRas(kEntry, handle));
        // A handle is given out exactly when the dial returns 0; 678, -1 and -2 must leave it 0.
        EXPECT_EQ(handle != 0, results.back() == 0);
        EXPECT_EQ(EntryIsActive(kEntry), results.back() == 0 ? 1 : 0);
        // Ends the link of a successful dial so that the next one starts without it. After a
        // failed dial there is nothing to drop, and the command must still succeed.
        Ctl({"drop"});
    }
    // Unlike a queued result, the standing one is not used up: both dials that follow return 691.
    Ctl({"dial", "691"});
    uint32_t handle = 0;
    results.push_back(DialUpRas(kEntry, handle));
    results.push_back(DialUpRas(kEntry, handle));
    EXPECT_EQ(results, (std::vector<int32_t>{678, -1, -2, 0, 0, 691, 691}));
}

TEST_F(PondialSim, DialOfAMissingEntryIs623AndLeavesTheQueueAlone)
{
    Ctl({"next-dial", "678"});
    uint32_t handle = 0;
    // The entry is looked up before the queue is touched, so 678 is still waiting when the entry
    // exists and the second dial takes it.
    EXPECT_EQ(DialUpRas(kEntry, handle), 623);
    Ctl({"entry", kEntry});
    EXPECT_EQ(DialUpRas(kEntry, handle), 678);
}

TEST_F(PondialSim, CreationFollowsTheControlsAndKeepsOnlyADigestOfThePassword)
{
    // One queued failure: the first creation takes it and makes no entry, and the same call then
    // succeeds.
    Ctl({"next-create", "5"});
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "first", kPassword), 5);
    EXPECT_EQ(EntryIsPresent(kEntry), 0);

    EXPECT_EQ(CreatePPPoEEntry(kEntry, "first", kPassword), 0);
    EXPECT_EQ(EntryIsPresent(kEntry), 1);
    // The password travels on standard input, not as an argument. Status 0 means it matches, and 1
    // covers both a wrong password and an entry that does not exist.
    EXPECT_EQ(CtlStatus({"password-is", kEntry}, kPassword), 0);
    EXPECT_EQ(CtlStatus({"password-is", kEntry}, kPassword + "x"), 1);
    EXPECT_EQ(CtlStatus({"password-is", "Other"}, kPassword), 1);

    // Re-creating an entry that is up takes its link down.
    uint32_t handle = 0;
    ASSERT_EQ(DialUpRas(kEntry, handle), 0);
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "second", "another"), 0);
    EXPECT_EQ(EntryIsActive(kEntry), 0);
    // One newline at the end of the input does not count as part of the password, so "another\n"
    // matches "another".
    EXPECT_EQ(CtlStatus({"password-is", kEntry}, "another\n"), 0);

    Ctl({"create", "1"});
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "third", kPassword), 1);
    EXPECT_EQ(CtlStatus({"password-is", kEntry}, "another"), 0); // a failed creation changes nothing

    const std::string state = testsupport::ReadFile(folder() / "state");
    // The user name of the last successful creation must be there, which shows that the file
    // searched for passwords really holds the entry.
    EXPECT_NE(state.find("second"), std::string::npos);
    EXPECT_EQ(state.find(kPassword), std::string::npos);
    EXPECT_EQ(state.find("another"), std::string::npos);
    EXPECT_EQ(Ctl({"show"}), state);
}

TEST_F(PondialSim, DelaysHoldTheCallBackAtLeastThatLong)
{
    Ctl({"entry", kEntry});
    // The second number is the delay in milliseconds; the result 0 keeps the delayed call a
    // successful one.
    Ctl({"next-dial", "0", "200"});
    Ctl({"next-create", "0", "200"});
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    uint32_t handle = 0;
    EXPECT_EQ(DialUpRas(kEntry, handle), 0);
    // Only the lower bound is checked, since a busy machine may take longer by any amount. The
    // start is read before the call, so the measured time cannot come out shorter than the call
    // itself.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    start = Clock::now();
    EXPECT_EQ(CreatePPPoEEntry("Other", "user", kPassword), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(PondialSim, EveryCallIsLoggedWithoutThePassword)
{
    const std::string odd = "Tab\there\nand\\slash";
    Ctl({"next-dial", "678"});
    uint32_t handle = 0;
    EntryIsPresent(kEntry);
    CreatePPPoEEntry(kEntry, "subscriber", kPassword);
    EntryIsActive(kEntry);
    DialUpRas(kEntry, handle);
    // The first dial uses up the queued 678; this one succeeds, and its handle is the one the
    // expected lines below are built from.
    DialUpRas(kEntry, handle);
    GetActiveEntryHandle(kEntry);
    RasHangUpConnect(handle);
    CreatePPPoEEntry(odd, "subscriber", kPassword);
    EntryIsPresent(odd);

    std::vector<std::string> expected = {
        "EntryIsPresent\tNorvane Inet\t-> 0",
        "CreatePPPoEEntry\tNorvane Inet\tsubscriber\t-> 0",
        "EntryIsActive\tNorvane Inet\t-> 0",
        "DialUpRas\tNorvane Inet\t-> 678 handle 0",
        "DialUpRas\tNorvane Inet\t-> 0 handle " + std::to_string(handle),
        "GetActiveEntryHandle\tNorvane Inet\t-> " + std::to_string(handle),
        "RasHangUpConnect\t" + std::to_string(handle) + "\t-> 0",
        "CreatePPPoEEntry\tTab\\there\\nand\\\\slash\tsubscriber\t-> 0",
        "EntryIsPresent\tTab\\there\\nand\\\\slash\t-> 1",
    };
    // The next-dial control left no line here: the log lists the library's calls, not the tool's
    // commands.
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(Ctl({"log"}), testsupport::ReadFile(folder() / "calls.log"));
    for (const auto &file : fs::directory_iterator(folder()))
        EXPECT_EQ(testsupport::ReadFile(file.path()).find(kPassword), std::string::npos) << file.path();
    Ctl({"clear-log"});
    EXPECT_EQ(Ctl({"log"}), "");
}

TEST_F(PondialSim, AStateFileWrittenByHandIsRead)
{
    // The text mixes what a script may produce: a comment, an empty line, and both CRLF and LF
    // endings. The handle 41 is chosen by the file, not by the library.
    testsupport::WriteFile(folder() / "state", "# written by a script\r\n"
                                               "\n"
                                               "entry\tNorvane Inet\r\n"
                                               "up\tNorvane Inet\t41\n"
                                               "next-dial\t-2\n"
                                               "entry\tSpare\n");
    EXPECT_EQ(EntryIsPresent("Spare"), 1);
    EXPECT_EQ(GetActiveEntryHandle(kEntry), 41u);
    uint32_t handle = 0;
    EXPECT_EQ(DialUpRas("Spare", handle), -2);
    EXPECT_EQ(DialUpRas("Spare", handle), 0);
    // A handle given by hand counts as taken while its link is up, so the new link must get
    // another number.
    EXPECT_NE(handle, 41u);
}

TEST_F(PondialSim, AStateThatDoesNotReadFailsEveryCallUntilReset)
{
    testsupport::WriteFile(folder() / "state", "entry\tNorvane Inet\nbogus line\n");
    uint32_t handle = 0;
    // The first line alone would make the entry present, but one bad line rejects the whole file.
    EXPECT_EQ(EntryIsPresent(kEntry), 0);
    EXPECT_EQ(DialUpRas(kEntry, handle), 711);
    EXPECT_NE(CtlStatus({"show"}), 0);
    // Fatal on purpose, because back() on an empty list is undefined.
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().rfind("error\t", 0), 0u) << Log().back();
    EXPECT_NE(Log().back().find("line 2"), std::string::npos) << Log().back();

    // Reset has to work without reading the old state, or a broken file could not be replaced by
    // the tool.
    Ctl({"reset"});
    EXPECT_EQ(CreatePPPoEEntry(kEntry, "user", kPassword), 0);
}

TEST_F(PondialSim, TheControlToolRefusesWhatItDoesNotKnow)
{
    // Covers a missing or unknown command, too few and too many arguments, and numbers that are
    // empty, not numeric or negative. Status 2 keeps these apart from the 1 of password-is.
    const std::vector<std::string> wrong[] = {
        {},
        {"fly"},
        {"dial"},
        {"dial", "x"},
        {"dial", "1", "-5"},
        {"up"},
        {"up", "a", "b"},
        {"next-create", ""},
        {"entry"},
        {"log", "extra"},
    };
    for (const auto &args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(CtlStatus(args), 2);
    }
    user_.env().unset("PONDIAL_SIM_DIR");
    EXPECT_EQ(CtlStatus({"show"}), 2);
    // With the variable unset, --dir names the folder instead, and the command then works as
    // usual.
    EXPECT_EQ(CtlStatus({"--dir", folder().string(), "entry", "x"}), 0);
    EXPECT_EQ(CtlStatus({"--dir", folder().string(), "show"}), 0);
}

TEST_F(PondialSim, ThreadsAndProcessesCallAtOnce)
{
    constexpr int kThreads = 8, kProcesses = 3, kRounds = 15;
    // The worker is looked up beside the running test binary, so the current directory does not
    // matter.
    const fs::path worker = fs::read_symlink("/proc/self/exe").parent_path() / "pondial_sim_worker";
    std::vector<testsupport::Subprocess> processes;
    for (int p = 0; p < kProcesses; ++p)
        processes.emplace_back(std::vector<std::string>{worker.string(),
                                                        (testsupport::BinDir() / "libpondial-sim.so").string(),
                                                        "Process " + std::to_string(p), std::to_string(kRounds)});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int round = 0; round < kRounds; ++round) {
                // The name is unique to thread and round, so no other caller can change the entry
                // between the five calls and each result is exact.
                const std::string entry = "Thread " + std::to_string(t) + " " + std::to_string(round);
                uint32_t handle = 0;
                EXPECT_EQ(CreatePPPoEEntry(entry, "user", kPassword), 0);
                EXPECT_EQ(DialUpRas(entry, handle), 0);
                EXPECT_EQ(GetActiveEntryHandle(entry), handle);
                EXPECT_EQ(RasHangUpConnect(handle), 0);
                EXPECT_EQ(EntryIsActive(entry), 0);
            }
        });
    }
    // The control tool changes the standing results meanwhile.
    for (int i = 0; i < 10; ++i)
        Ctl({"dial", "0", std::to_string(i % 2)});
    // Threads are joined and processes awaited before the log is read; otherwise calls still under
    // way would be missing from the counts.
    for (auto &thread : threads)
        thread.join();
    for (auto &process : processes)
        EXPECT_EQ(process.Wait(), 0);

    // Every call made one whole line, and no two links shared a handle.
    const auto log = Log();
    // Threads make 8 * 15 * 5 = 600 calls and the workers 3 * 15 * 7 = 315, so 915 lines are
    // expected. Lost or split lines would change the number.
    EXPECT_EQ(log.size(), size_t(kThreads * kRounds * 5 + kProcesses * kRounds * 7));
    std::set<std::string> handles;
    size_t dials = 0;
    for (const auto &line : log) {
        ASSERT_NE(line.find("\t-> "), std::string::npos) << line;
        if (line.rfind("DialUpRas\t", 0) == 0) {
            ++dials;
            // Keeps the tail from " handle " on. The set drops duplicates, so two dials with the
            // same handle leave it smaller than the count of dials, (8 + 3) * 15 = 165.
            handles.insert(line.substr(line.find(" handle ")));
        }
    }
    EXPECT_EQ(dials, size_t((kThreads + kProcesses) * kRounds));
    EXPECT_EQ(handles.size(), dials);
    pondial::sim::State state;
    std::string error;
    ASSERT_TRUE(pondial::sim::Parse(testsupport::ReadFile(folder() / "state"), state, error)) << error;
    // Hanging up ends links but keeps entries, so all 165 entries remain while no link does. A
    // lost update between writers would show here.
    EXPECT_EQ(state.entries.size(), size_t((kThreads + kProcesses) * kRounds));
    EXPECT_TRUE(state.links.empty());
}

} // namespace
