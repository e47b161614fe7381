// The client's recorder of the balance history against real history files:
// which cards become entries, the writing on a worker of its own, a damaged
// file told once, a file that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "HiveTestSupport.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "client/core/HistoryRecorder.h"

namespace fs = std::filesystem;
using platform::TBalanceHistory;
using platform::THistoryEntry;
using namespace std::chrono_literals;

namespace {

// 2026-12-17T00:00:00Z
constexpr std::int64_t kMidnight = 1'797'465'600;

// Deposit and days stay text, as the recorder has to parse them itself; the other fields are fixed
// so that cards differ only in what a test passes.
TAccountData Data(std::string deposit, std::string days, std::string rate = "Городской 50")
{
    TAccountData data;
    data.FIO = "Смирнова Анна Павловна";
    data.Rate = std::move(rate);
    data.Deposit = std::move(deposit);
    data.Days = std::move(days);
    data.UID = "2048001";
    return data;
}

TEST(HistoryEntryOf, ReadsTheCardsNumbersByItsOwnGrammar)
{
    // An unreadable balance means no entry at all, while unreadable days only leave daysLeft
    // empty. "2147483648" is one above the int range, so that card keeps balance 0 without days.
    // Spaces around the deposit are accepted, but " 7" as days is not.
    struct Case {
        const char *deposit;
        const char *days;
        std::optional<double> balance; // nullopt: no entry
        std::optional<int> daysLeft;
    };
    const Case cases[] = {
        {"437.50", "25", 437.5, 25},
        {" -12.5 ", "0", -12.5, 0},
        {"+.5", "-3", 0.5, -3},
        {"1E3", "2147483647", 1000, 2147483647},
        {"0", "2147483648", 0, std::nullopt},
        {"5", "1E15", 5, std::nullopt},
        {"5", "", 5, std::nullopt},
        {"5", " 7", 5, std::nullopt},
        {"12,50", "25", std::nullopt, std::nullopt},
        {"", "0", std::nullopt, std::nullopt},
        {"нет", "0", std::nullopt, std::nullopt},
        {"1e999", "0", std::nullopt, std::nullopt},
        {"0x10", "0", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deposit) + " / " + c.days);
        const std::optional<THistoryEntry> entry = HistoryEntryOf(Data(c.deposit, c.days), 17.5, kMidnight);
        ASSERT_EQ(entry.has_value(), c.balance.has_value());
        if (!entry)
            continue;
        // Reached only when both sides have a value, so reading c.balance is valid here. The time
        // and the 17.5 must come through unchanged.
        EXPECT_EQ(*entry, (THistoryEntry{kMidnight, *c.balance, 17.5, c.daysLeft, "Городской 50"}));
    }
}

// The window's lasting queue as a test drives it: posted answers run when the
// test says.
class Replies final : public TUiQueue {
public:
    // May be called from the recorder's worker, so it only stores the task; the task runs later on
    // the thread that calls RunPosted.
    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void RunPosted()
    {
        std::unique_lock lock(mutex_);
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The lock is released while the task runs, so a task may post another without
            // deadlock; the loop then picks that one up too.
            lock.unlock();
            task();
            lock.lock();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// Tests create their recorder as a local, so it is destroyed before the queue, the callback and
// the user's folders that it works with.
class HistoryRecorderTest : public ::testing::Test {
protected:
    fs::path HistoryFile() const { return user_.stateHome() / "balvix" / "history.sqlite"; }
    // Opens the file anew for each look, so tests compare what was really written and not what the
    // recorder remembers.
    std::vector<THistoryEntry> Stored() { return TBalanceHistory::Open(TBalanceHistory::Mode::ReadOnly)->Read(); }
    // Waits until the recorder has written (or given up on) every card.
    void Drain(const THistoryRecorder &recorder)
    {
        // The wait comes first because RunPosted takes only what has been posted by then; told_ is
        // checked after both.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Pending() == 0; }));
        replies_.RunPosted();
    }

    testsupport::TestUser user_;
    Replies replies_;
    std::vector<std::string> told_;
    std::function<void(const std::string &)> tell_ = [this](const std::string &movedTo) { told_.push_back(movedTo); };
};

TEST_F(HistoryRecorderTest, RecordsEveryCardWithANumberAsBalance)
{
    THistoryRecorder recorder(replies_, tell_);
    recorder.Record(Data("437.50", "25"), 17.5, kMidnight);
    recorder.Record(Data("437.50", "25"), 17.5, kMidnight + 60);
    recorder.Record(Data("не число", "0"), 17.5, kMidnight + 120);
    recorder.Record(Data("420", "24"), 17.5, kMidnight + 180);
    Drain(recorder);
    // Four cards leave two entries: the second repeats the first's values 60 seconds later and
    // adds nothing, so the first time stands, and the third has no number as its balance.
    EXPECT_EQ(Stored(), (std::vector<THistoryEntry>{{kMidnight, 437.5, 17.5, 25, "Городской 50"},
                                                    {kMidnight + 180, 420, 17.5, 24, "Городской 50"}}));
    EXPECT_TRUE(told_.empty());
}

// The window hands the card over and goes on; the worker waits for the file.
TEST_F(HistoryRecorderTest, AHistoryAnotherProgramHoldsDoesNotHoldTheCaller)
{
    // Creates the file so that there is something to hold, and accounts for one of the two entries
    // expected at the end.
    TBalanceHistory::Open(TBalanceHistory::Mode::Write)->Record({kMidnight, 1, 1, 1, "x"});
    THistoryRecorder recorder(replies_, tell_);
    {
        hivetest::ExclusiveHolder holder(HistoryFile());
        recorder.Record(Data("437.50", "25"), 17.5, kMidnight + 60);
        // The card must still be waiting while the holder has the file; the end of this block lets
        // the worker go on.
        EXPECT_EQ(recorder.Pending(), 1);
    }
    Drain(recorder);
    EXPECT_EQ(Stored().size(), 2u);
}

// Both cards are queued against the same damaged file, yet told_ gets one path and the new file
// holds both entries. The third card shows that a sound file brings no further message.
TEST_F(HistoryRecorderTest, ADamagedFileIsToldOnceAndANewOneKeepsTheCards)
{
    fs::create_directories(HistoryFile().parent_path());
    testsupport::WriteFile(HistoryFile(), "no database");
    THistoryRecorder recorder(replies_, tell_);
    recorder.Record(Data("437.50", "25"), 17.5, kMidnight);
    recorder.Record(Data("420", "24"), 17.5, kMidnight + 60);
    Drain(recorder);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(fs::path(told_[0]).parent_path(), HistoryFile().parent_path());
    // The damaged file is moved within its folder with its content intact, not deleted.
    EXPECT_EQ(testsupport::ReadFile(told_[0]), "no database");
    EXPECT_EQ(Stored().size(), 2u);

    recorder.Record(Data("400", "23"), 17.5, kMidnight + 120);
    Drain(recorder);
    EXPECT_EQ(told_.size(), 1u);
    EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(HistoryRecorderTest, AFileThatCannotBeWrittenIsSaidOnceAndTriedAgainWithTheNextCard)
{
    // The state folder is taken by a file.
    testsupport::WriteFile(HistoryFile().parent_path(), "x");
    THistoryRecorder recorder(replies_, tell_);
    testsupport::StderrCapture errors(user_.root() / "errors");
    // One second apart and otherwise equal: three failed writes that may produce only one line of
    // error output.
    for (int i = 0; i < 3; ++i)
        recorder.Record(Data("437.50", "25"), 17.5, kMidnight + i);
    Drain(recorder);
    const std::string said = errors.Captured();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // A search from position 0 matches only at the start, so the line must begin with the history
    // file's path.
    EXPECT_EQ(said.rfind("Balvix: history " + HistoryFile().string(), 0), 0u) << said;
    EXPECT_TRUE(told_.empty());

    // With the blocking file gone, the same recorder can create the folder and write. One stored
    // entry shows that the failed cards were dropped: had they been kept, 437.50 would stand
    // beside 420.
    fs::remove(HistoryFile().parent_path());
    recorder.Record(Data("420", "24"), 17.5, kMidnight + 60);
    Drain(recorder);
    EXPECT_EQ(Stored().size(), 1u);
}

} // namespace
