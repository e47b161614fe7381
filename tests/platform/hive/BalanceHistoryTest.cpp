// The balance history on real SQLite files in a temporary home, checked from
// outside with the sqlite3 shell and, for concurrency, written by a second
// program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "HiveTestSupport.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "platform/BalanceHistory.h"

namespace fs = std::filesystem;
using hivetest::ModeOf;
using hivetest::Sqlite;
using platform::TBalanceHistory;
using platform::THistoryEntry;
using Mode = platform::TBalanceHistory::Mode;

namespace {

// Seconds in a UTC day, 86400. Unix time counts no leap seconds, so kMidnight + n * kDay is again
// a midnight.
constexpr std::int64_t kDay = 24 * 60 * 60;
// 2026-12-17T00:00:00Z
constexpr std::int64_t kMidnight = 1'797'465'600;

// Sorted, because directory_iterator gives entries in no particular order and the tests compare
// whole listings. Throws if the folder does not exist.
std::vector<std::string> FolderListing(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A card with usual values where a test does not care. Many tests put a running number into
// balance and later recognise the card by it.
THistoryEntry Card(std::int64_t utc, double balance, std::optional<double> charge = 12.5, std::optional<int> days = 20,
                   std::string tariff = "Домашний 100")
{
    return {utc, balance, charge, days, std::move(tariff)};
}

// A card as text, so that a failed comparison is readable. An absent value shows as "-", apart
// from 0. to_string keeps six decimals, so 1e-9 looks like 0; tests that need exact values compare
// the entries themselves.
std::string Show(const THistoryEntry &e)
{
    return std::to_string(e.Utc) + " " + std::to_string(e.Balance) + " " +
           (e.DailyCharge ? std::to_string(*e.DailyCharge) : "-") + " " +
           (e.DaysLeft ? std::to_string(*e.DaysLeft) : "-") + " " + e.Tariff;
}

std::vector<std::string> Show(const std::vector<THistoryEntry> &entries)
{
    std::vector<std::string> lines;
    for (const auto &e : entries)
        lines.push_back(Show(e));
    return lines;
}

class BalanceHistoryTest : public ::testing::Test {
protected:
    // Built from the test user's folders and not from DefaultHistoryPath, so that the first test
    // can check the one against the other.
    fs::path HistoryFile() const { return user_.stateHome() / "balvix" / "history.sqlite"; }

    testsupport::TestUser user_;
};

TEST_F(BalanceHistoryTest, LivesInTheStateFolderOfTheUser)
{
    EXPECT_EQ(platform::DefaultHistoryPath(), HistoryFile());
    // Without the variable the path has to fall back to .local/state below the home folder, the
    // default of the XDG base directory rules.
    user_.env().unset("XDG_STATE_HOME");
    EXPECT_EQ(platform::DefaultHistoryPath(), user_.home() / ".local" / "state" / "balvix" / "history.sqlite");
}

// Created private, folders on the way too, whatever the umask lets through.
TEST_F(BalanceHistoryTest, CreatesAPrivateFileInAPrivateFolderInWalMode)
{
    // With a umask of 0 nothing is masked out, so the private modes below can come only from the
    // modes the history itself asks for or sets. The umask belongs to the whole process and is put
    // back before the checks.
    const mode_t before = ::umask(0);
    // None of fresh, state and balvix exists yet, so Open has to create all three levels, each
    // with mode 0700.
    const fs::path file = user_.root() / "fresh" / "state" / "balvix" / "history.sqlite";
    auto history = TBalanceHistory::Open(Mode::Write, file);
    history->Record(Card(kMidnight, 100));
    ::umask(before);

    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(ModeOf(user_.root() / "fresh"), 0700u);
    // Checked while the history is still open: SQLite removes the -wal file when the last
    // connection closes.
    EXPECT_EQ(ModeOf(file.string() + "-wal"), 0600u);
    history.reset();
    // WAL mode is recorded in the database file itself, so the sqlite3 shell sees it from a
    // connection of its own.
    EXPECT_EQ(Sqlite(file, "PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Sqlite(file, "SELECT utc, balance, daily_charge, days_left, tariff FROM history;"),
              std::vector<std::string>{std::to_string(kMidnight) + "|100.0|12.5|20|Домашний 100"});
}

// Each step records one card into the same history; stored: whether it was.
TEST_F(BalanceHistoryTest, ACardEqualToTheLastOneOnTheSameUtcDayIsStoredOnce)
{
    struct Step {
        const char *what;
        THistoryEntry card;
        bool stored;
    };
    // Ten in the morning UTC, which leaves room for later cards on the same day.
    const std::int64_t t = kMidnight + 10 * 3600;
    // A card is compared with the last stored one, not with the whole history: "the tariff before
    // again" is stored although an equal card went in two steps earlier. The day counts too: the
    // same card is skipped at 23:59:59 and stored one second later. An absent charge or day count
    // differs from 0.
    const std::vector<Step> steps = {
        {"the first card", Card(t, 100), true},
        {"the same card an hour later", Card(t + 3600, 100), false},
        {"the same card just before midnight", Card(kMidnight + kDay - 1, 100), false},
        {"the same card just after midnight", Card(kMidnight + kDay, 100), true},
        {"another balance", Card(kMidnight + kDay + 1, 87.5), true},
        {"no daily charge", Card(kMidnight + kDay + 2, 87.5, std::nullopt), true},
        {"no daily charge again", Card(kMidnight + kDay + 3, 87.5, std::nullopt), false},
        {"a daily charge of 0", Card(kMidnight + kDay + 4, 87.5, 0.0), true},
        {"no days left", Card(kMidnight + kDay + 5, 87.5, 0.0, std::nullopt), true},
        {"0 days left", Card(kMidnight + kDay + 6, 87.5, 0.0, 0), true},
        {"another tariff", Card(kMidnight + kDay + 7, 87.5, 0.0, 0, "Домашний 200"), true},
        {"the tariff before again", Card(kMidnight + kDay + 8, 87.5, 0.0, 0), true},
        {"a balance off by a kopeck", Card(kMidnight + kDay + 9, 87.51, 0.0, 0), true},
        {"a negative balance", Card(kMidnight + kDay + 10, -0.01, 0.0, 0), true},
        {"the same negative balance", Card(kMidnight + kDay + 11, -0.01, 0.0, 0), false},
    };
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
    std::vector<THistoryEntry> expected;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(history->Record(step.card), step.stored);
        if (step.stored)
            expected.push_back(step.card);
        // Read after every step, so a card wrongly stored or dropped is reported at the step that
        // caused it.
        EXPECT_EQ(Show(history->Read()), Show(expected));
    }
    // Another connection reads the same, exactly.
    EXPECT_EQ(TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read(), expected);
}

TEST_F(BalanceHistoryTest, ReadsFromAMomentOnOldestFirst)
{
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
    // A clock set back records a card older than the last one.
    for (std::int64_t utc : {kMidnight + 300, kMidnight + 100, kMidnight + 200, kMidnight + 400})
        history->Record(Card(utc, double(utc - kMidnight)));
    // Returns times as offsets from kMidnight, which keeps the expected lists short.
    auto times = [&](std::optional<std::int64_t> since) {
        std::vector<std::int64_t> utcs;
        for (const auto &e : history->Read(since))
            utcs.push_back(e.Utc - kMidnight);
        return utcs;
    };
    EXPECT_EQ(times(std::nullopt), (std::vector<std::int64_t>{100, 200, 300, 400}));
    // The start is inclusive: from 200 on, the card at 200 is returned; from 201 on, it is not.
    EXPECT_EQ(times(kMidnight + 200), (std::vector<std::int64_t>{200, 300, 400}));
    EXPECT_EQ(times(kMidnight + 201), (std::vector<std::int64_t>{300, 400}));
    EXPECT_EQ(times(kMidnight + 401), std::vector<std::int64_t>{});
}

TEST_F(BalanceHistoryTest, KeepsFiveYearsBeforeTheNewestCard)
{
    // chrono counts a year as 365.2425 days, so this is 157784760 seconds and not five calendar
    // years.
    const std::int64_t fiveYears = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::years{5}).count();
    // A fixed clock keeps the result independent of the day on which the test runs.
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile(), {.Now = [] { return kMidnight; }});
    const std::int64_t start = kMidnight - fiveYears;
    // Three cards around the limit: one second outside, exactly on it, one second inside. All of
    // them stay at first, since the newest card is then start + 1 and the limit lies five years
    // before that.
    history->Record(Card(start - 1, 1));
    history->Record(Card(start, 2));
    history->Record(Card(start + 1, 3));
    EXPECT_EQ(history->Read().size(), 3u);
    // Moves the limit to start. The card at start - 1 goes; the one exactly at start stays, so the
    // limit is inclusive.
    history->Record(Card(kMidnight, 4));
    std::vector<double> balances;
    for (const auto &e : history->Read())
        balances.push_back(e.Balance);
    EXPECT_EQ(balances, (std::vector<double>{2, 3, 4}));
    // A card from before the newest one (a clock set back) drops nothing newer.
    history->Record(Card(start + 5, 5));
    EXPECT_EQ(history->Read().size(), 4u);
}

TEST_F(BalanceHistoryTest, TheBoundIsAParameter)
{
    // The clock stands on the day of the last card, so none of the cards lies in the future.
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile(),
                                         {.Keep = std::chrono::days{10}, .Now = [] { return kMidnight + 16 * kDay; }});
    // Each balance is the day number. After day 16 the limit is 16 - 10 = 6, which drops days 0
    // and 3.
    for (int day : {0, 3, 6, 9, 15, 16})
        history->Record(Card(kMidnight + day * kDay, day));
    std::vector<double> days;
    for (const auto &e : history->Read())
        days.push_back(e.Balance);
    // Day 6 is exactly ten days before the newest card.
    EXPECT_EQ(days, (std::vector<double>{6, 9, 15, 16}));
}

// A card stored once while the clock ran ahead, in 2099: every card after it
// would lie more than five years before it.
TEST_F(BalanceHistoryTest, ARowFromTheFutureDeletesNothing)
{
    constexpr std::int64_t k2099 = 4'070'908'800; // 2099-01-01T00:00:00Z
    const std::int64_t fiveYears = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::years{5}).count();
    // The clock of this test, moved by hand. The history holds a reference to it, so it is
    // declared first and outlives the history.
    std::int64_t now = kMidnight - 30 * kDay;
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile(), {.Now = [&now] { return now; }});
    std::vector<THistoryEntry> expected;
    // Thirty daily cards up to the day before kMidnight, with balances from 970 to 999, each
    // recorded at its own "now".
    for (int day = 30; day > 0; --day) {
        now = kMidnight - day * kDay;
        expected.push_back(Card(now, 1000 - day));
        ASSERT_TRUE(history->Record(expected.back()));
    }
    const THistoryEntry ahead = Card(k2099, 5);
    EXPECT_TRUE(history->Record(ahead));
    // The 30 daily cards and the one from 2099. Had the limit been taken five years before the
    // 2099 card, all 30 would be gone.
    EXPECT_EQ(history->Read().size(), 31u);

    // A row older than five years before now goes with the next card, as
    // ever; the row from the future stays where it falls, after today's.
    Sqlite(HistoryFile(),
           "INSERT INTO history VALUES (" + std::to_string(kMidnight - fiveYears - 1) + ", 1, NULL, NULL, 'old');");
    // The old row went in through the shell, past Record, so it is still there until the next card
    // is recorded.
    ASSERT_EQ(history->Read().size(), 32u);
    // Puts the old row one second beyond five years, so that the next Record has to delete it.
    now = kMidnight;
    expected.push_back(Card(now, 970));
    EXPECT_TRUE(history->Record(expected.back()));
    // Added after today's card because Read sorts by time and not by the order of recording.
    expected.push_back(ahead);
    EXPECT_EQ(Show(history->Read()), Show(expected));
    // Counted in the table itself, so the old row must be deleted and not merely left out by Read:
    // 30 daily cards, today's and the one from 2099 make 32.
    EXPECT_EQ(Sqlite(HistoryFile(), "SELECT count(*) FROM history;"), std::vector<std::string>{"32"});
}

TEST_F(BalanceHistoryTest, KeepsWhatItIsGivenExactly)
{
    // Values that a detour through text or a narrower type would change: 0.1 + 0.2 is not the
    // double 0.3, 2147483647 is the largest 32-bit int, and the tariffs hold quotes, a line break,
    // a tab and a backslash. An empty tariff has to come back empty.
    const std::vector<THistoryEntry> cards = {
        Card(kMidnight, 1234567.89, 0.01, 2147483647, "Тариф \"Лёгкий, 50\" — ночной"),
        Card(kMidnight + 1, -99999.99, std::nullopt, std::nullopt, ""),
        Card(kMidnight + 2, 0.1 + 0.2, 1e-9, -3, std::string("a\nb\tc,d\"e'f\\g")),
    };
    {
        // Closed at the end of the block, so the cards below are read from the file by a new
        // connection.
        auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
        for (const auto &card : cards)
            EXPECT_TRUE(history->Record(card));
    }
    EXPECT_EQ(TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read(), cards);
}

TEST_F(BalanceHistoryTest, NoNumberIsNoCard)
{
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
    // The last card has a proper balance and only its charge is NaN. SQLite turns NaN into NULL,
    // so without the refusal that charge would read back as absent.
    for (const THistoryEntry &card : {Card(kMidnight, NAN), Card(kMidnight, INFINITY), Card(kMidnight, 1, NAN)})
        EXPECT_THROW(history->Record(card), platform::HistoryError);
    EXPECT_TRUE(history->Read().empty());
}

// The cards may still be in SQLite's journal or already written back into the
// file; Clear leaves them in neither.
TEST_F(BalanceHistoryTest, ClearingLeavesNothingOfTheCardsInTheFiles)
{
    // A text that occurs nowhere else, looked for in the raw bytes of the files. A query could not
    // show cards left behind in freed pages.
    const std::string marker = "ТарифКоторыйНеОстаётся";
    for (bool writtenBack : {false, true}) {
        SCOPED_TRACE(writtenBack ? "written back" : "in the journal");
        auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
        // One card a day, so each is stored, and 300 days stay well within the five years kept.
        for (int i = 0; i < 300; ++i)
            history->Record(Card(kMidnight + i * kDay, i, 1, 1, marker + std::to_string(i)));
        if (writtenBack) {
            // The last connection writes the journal back when it ends.
            history.reset();
            // The marker has to be in the file before Clear, or its absence afterwards would prove
            // nothing.
            ASSERT_NE(testsupport::ReadFile(HistoryFile()).find(marker), std::string::npos);
            history = TBalanceHistory::Open(Mode::Write, HistoryFile());
        } else {
            ASSERT_NE(testsupport::ReadFile(HistoryFile().string() + "-wal").find(marker), std::string::npos);
        }
        // A second connection stays open across Clear, which has to succeed despite it, and the
        // reader must then see the empty history too.
        auto reader = TBalanceHistory::Open(Mode::ReadOnly, HistoryFile());
        EXPECT_EQ(reader->Read().size(), 300u);
        history->Clear();
        EXPECT_TRUE(history->Read().empty());
        EXPECT_TRUE(reader->Read().empty());
        for (const std::string suffix : {"", "-wal"}) {
            const fs::path file = HistoryFile().string() + suffix;
            // The journal file may be missing altogether, which is as good as holding no cards.
            if (fs::exists(file)) {
                EXPECT_EQ(testsupport::ReadFile(file).find(marker), std::string::npos) << file;
            }
        }
        // And it records again.
        EXPECT_TRUE(history->Record(Card(kMidnight, 1)));
        EXPECT_EQ(history->Read().size(), 1u);
        // Both passes use the same file; the card just recorded would make the next pass count 301
        // instead of 300.
        history->Clear();
    }
}

// A damaged history moved aside holds the same cards: clearing removes every
// such copy (its journals too) and nothing else beside the history.
TEST_F(BalanceHistoryTest, ClearingRemovesTheCopiesOfADamagedHistoryAndNothingElse)
{
    const fs::path folder = HistoryFile().parent_path();
    std::vector<fs::path> moved;
    // Each round records a card, overwrites the file with text and opens it again, which moves the
    // damaged file aside. The temporary history is closed at the end of its statement, before the
    // file is overwritten.
    for (int i = 0; i < 2; ++i) {
        TBalanceHistory::Open(Mode::Write, HistoryFile())->Record(Card(kMidnight + i, i));
        testsupport::WriteFile(HistoryFile(), "balance=100\n");
        const std::optional<fs::path> copy = TBalanceHistory::Open(Mode::Write, HistoryFile())->TakeMovedAside();
        ASSERT_TRUE(copy);
        moved.push_back(*copy);
    }
    const fs::path elsewhere = user_.root() / "elsewhere.sqlite.broken-20250101T000004Z";
    testsupport::WriteFile(elsewhere, "cards");
    // Names that count as copies: the time stamp, then optionally a dash and a number, then
    // optionally -wal or -shm.
    const std::vector<std::string> copies = {
        "history.sqlite.broken-20250101T000004Z-wal",
        "history.sqlite.broken-20250101T000004Z-2-shm",
        "history.sqlite.broken-20250101T000004Z-12",
    };
    // Near misses, each off in one respect: no stamp, a short time, a letter among the digits, a
    // foreign ending, or another name in front. A looser match in Clear would delete one of them.
    const std::vector<std::string> others = {
        "history.sqlite.bak",
        "history.sqlite.broken-",
        "history.sqlite.broken-20250101T0000Z",
        "history.sqlite.broken-20250101T000004Z-x",
        "history.sqlite.broken-20250101T000004Z.txt",
        "history.sqlite.broken-20250101T000004Z-journal",
        "history.sqlite.broken-2025010xT000004Z",
        "xhistory.sqlite.broken-20250101T000004Z",
        "registry.sqlite.broken-20250101T000004Z",
    };
    for (const std::string &name : copies)
        testsupport::WriteFile(folder / name, "cards");
    for (const std::string &name : others)
        testsupport::WriteFile(folder / name, "other");
    // A link of a copy's name goes, not what it points to; a folder stays.
    fs::create_symlink(elsewhere, folder / "history.sqlite.broken-20250101T000005Z");
    fs::create_directory(folder / "history.sqlite.broken-20250101T000006Z");
    testsupport::WriteFile(folder / "history.sqlite.broken-20250101T000006Z" / "inside", "other");

    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
    history->Record(Card(kMidnight, 1));
    // What has to remain: every name in the folder that is not a copy, including the history and
    // the journal files it has open.
    std::vector<std::string> expected;
    for (const std::string &name : FolderListing(folder)) {
        const bool copy = std::find(copies.begin(), copies.end(), name) != copies.end() ||
                          name == "history.sqlite.broken-20250101T000005Z" ||
                          std::any_of(moved.begin(), moved.end(),
                                      [&](const fs::path &m) { return name.starts_with(m.filename().string()); });
        if (!copy)
            expected.push_back(name);
    }
    // Checks the sorting above before relying on it: three written copies, one link and two moved
    // files are due to go, and everything else is in expected.
    ASSERT_EQ(FolderListing(folder).size(), expected.size() + copies.size() + 1 + moved.size());
    history->Clear();
    EXPECT_EQ(FolderListing(folder), expected);
    EXPECT_TRUE(history->Read().empty());
    // Reached through the link that Clear removed; the link's target must keep its content.
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "cards");
    EXPECT_EQ(testsupport::ReadFile(folder / "history.sqlite.broken-20250101T000006Z" / "inside"), "other");
}

// ---- Reading only -----------------------------------------------------------

TEST_F(BalanceHistoryTest, AReaderCreatesNothingAndFindsTheFileOnceItIsThere)
{
    // Neither the file nor its folder exists yet. Opening for reading must still succeed and Read
    // gives an empty history, since a missing history is no error.
    auto reader = TBalanceHistory::Open(Mode::ReadOnly, HistoryFile());
    EXPECT_TRUE(reader->Read().empty());
    EXPECT_FALSE(fs::exists(HistoryFile().parent_path()));
    // Refused before anything is created, as the check for the folder below shows.
    EXPECT_THROW(reader->Record(Card(kMidnight, 1)), platform::HistoryError);
    EXPECT_THROW(reader->Clear(), platform::HistoryError);
    EXPECT_FALSE(fs::exists(HistoryFile().parent_path()));

    // A temporary writer, closed at once, so its journal files are gone before the listing is
    // taken.
    TBalanceHistory::Open(Mode::Write, HistoryFile())->Record(Card(kMidnight, 1));
    const std::vector<std::string> files = FolderListing(HistoryFile().parent_path());
    // The reader was opened before the file existed, so Read has to look for the file again and
    // not rely on what Open found.
    EXPECT_EQ(Show(reader->Read()), Show(std::vector{Card(kMidnight, 1)}));
    reader.reset();
    // SQLite's journal files went with the connection.
    EXPECT_EQ(FolderListing(HistoryFile().parent_path()), files);
    EXPECT_EQ(files, std::vector<std::string>{"history.sqlite"});
}

TEST_F(BalanceHistoryTest, AReaderOfAFileWithoutTheTableReadsNothing)
{
    fs::create_directories(HistoryFile().parent_path());
    // To SQLite an empty file is a valid database without tables, so it counts as an empty history
    // and not as a broken one.
    testsupport::WriteFile(HistoryFile(), "");
    EXPECT_TRUE(TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read().empty());
    Sqlite(HistoryFile(), "CREATE TABLE other (x);");
    EXPECT_TRUE(TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read().empty());
}

// ---- Damaged and busy files -------------------------------------------------

struct Damage {
    const char *name;
    // Takes the bytes of a sound history and returns the damaged ones. A plain function pointer,
    // so the lambdas in the table cannot capture anything.
    std::string (*damage)(const std::string &sound);
};

// The offsets assume pages of 4096 bytes. The explicit length 16 keeps the NUL that ends SQLite's
// header text, and 16 + 4080 makes one full page. Cutting at 50 stays inside the 100-byte header.
// The last case replaces bytes 4096 to 8191, the second page, and leaves the file's length
// unchanged.
const Damage kDamages[] = {
    {"a text file", [](const std::string &) { return std::string("balance=100\n"); }},
    {"a database header, then garbage",
     [](const std::string &) { return std::string("SQLite format 3\0", 16) + std::string(4080, 'x'); }},
    {"cut inside the header", [](const std::string &s) { return s.substr(0, 50); }},
    {"its last page missing", [](const std::string &s) { return s.substr(0, s.size() - 4096); }},
    {"a page overwritten",
     [](const std::string &s) { return s.substr(0, 4096) + std::string(4096, '\xff') + s.substr(8192); }},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one from BalanceHistoryTest.
class DamagedHistory : public BalanceHistoryTest, public ::testing::WithParamInterface<Damage> {
protected:
    // The bytes of a sound history of several pages, left at HistoryFile()
    // damaged.
    std::string LeaveDamaged()
    {
        {
            // Closed at the end of the block, so SQLite writes its journal back and the file read
            // next holds all the cards.
            auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
            for (int i = 0; i < 400; ++i)
                history->Record(Card(kMidnight + i * kDay, i, 1, 1, std::string(40, 'a' + i % 26)));
        }
        const std::string sound = testsupport::ReadFile(HistoryFile());
        // More than three pages, so that cutting off the last page or overwriting the second still
        // leaves part of a real database.
        EXPECT_GT(sound.size(), 3u * 4096);
        const std::string damaged = GetParam().damage(sound);
        testsupport::WriteFile(HistoryFile(), damaged);
        return damaged;
    }
};

TEST_P(DamagedHistory, IsMovedAsideOnceAndANewOneStarted)
{
    const std::string damaged = LeaveDamaged();
    auto history = TBalanceHistory::Open(Mode::Write, HistoryFile());
    const std::optional<fs::path> moved = history->TakeMovedAside();
    ASSERT_TRUE(moved);
    // The path is handed out once; a second call finds nothing, so a caller reports the move a
    // single time.
    EXPECT_EQ(history->TakeMovedAside(), std::nullopt);
    EXPECT_EQ(moved->parent_path(), HistoryFile().parent_path());
    // The name carries a UTC stamp to the second. The optional number leaves room for a second
    // copy with the same stamp.
    EXPECT_TRUE(
        std::regex_match(moved->filename().string(), std::regex(R"(history\.sqlite\.broken-\d{8}T\d{6}Z(-\d+)?)")))
        << *moved;
    // Moved and not repaired: the copy holds the damaged bytes unchanged.
    EXPECT_EQ(testsupport::ReadFile(*moved), damaged);

    EXPECT_TRUE(history->Read().empty());
    EXPECT_TRUE(history->Record(Card(kMidnight, 7)));
    EXPECT_EQ(history->TakeMovedAside(), std::nullopt);
    EXPECT_EQ(ModeOf(HistoryFile()), 0600u);
    EXPECT_EQ(TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read().size(), 1u);
    // Opening the sound new one moves nothing.
    EXPECT_EQ(TBalanceHistory::Open(Mode::Write, HistoryFile())->TakeMovedAside(), std::nullopt);
}

TEST_P(DamagedHistory, AReaderSaysSoAndTouchesNothing)
{
    const std::string damaged = LeaveDamaged();
    const std::vector<std::string> files = FolderListing(HistoryFile().parent_path());
    // Open and Read are both inside the lambda, so the test does not fix which of them notices the
    // damage. The message has to name the file.
    hivetest::ExpectErrorNaming<platform::HistoryBrokenError>(
        [&] { TBalanceHistory::Open(Mode::ReadOnly, HistoryFile())->Read(); }, {HistoryFile().string()});
    // The same listing as before: no copy moved aside and no journal file left by the attempt.
    EXPECT_EQ(FolderListing(HistoryFile().parent_path()), files);
    EXPECT_EQ(testsupport::ReadFile(HistoryFile()), damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedHistory, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &info) {
                             std::string name = info.param.name;
                             // gtest allows only letters, digits and underscores in names: "a text
                             // file" becomes "a_text_file".
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST_F(BalanceHistoryTest, AHistoryAnotherProgramHoldsIsBusyNotBroken)
{
    TBalanceHistory::Open(Mode::Write, HistoryFile())->Record(Card(kMidnight, 1));
    // Taken after the temporary writer above has closed, so this test's own connection is not in
    // its way.
    hivetest::ExclusiveHolder holder(HistoryFile());
    // A short wait, so that the test does not sit out the default timeout in both modes.
    const platform::THistoryParams shortWait{.BusyTimeout = std::chrono::milliseconds(200)};
    for (Mode mode : {Mode::Write, Mode::ReadOnly}) {
        try {
            // Any of the three calls may be the first to meet the lock. The test asks only that
            // one of them throws, and that the error speaks of a lock and not of damage.
            auto history = TBalanceHistory::Open(mode, HistoryFile(), shortWait);
            history->Read();
            history->Record(Card(kMidnight + kDay, 2));
            ADD_FAILURE() << "no error";
        } catch (const platform::HistoryBrokenError &e) {
            ADD_FAILURE() << "taken for broken: " << e.what();
        } catch (const platform::HistoryError &e) {
            EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
        }
    }
    // A lock must not be mistaken for damage: a sound history moved aside here would be lost to
    // its user.
    for (const std::string &name : FolderListing(HistoryFile().parent_path()))
        EXPECT_EQ(name.find("broken"), std::string::npos) << name;
}

TEST_F(BalanceHistoryTest, FailuresNameTheFileAndTheReason)
{
    // The state folder is a file.
    testsupport::WriteFile(HistoryFile().parent_path(), "x");
    hivetest::ExpectErrorNaming<platform::HistoryError>([&] { TBalanceHistory::Open(Mode::Write, HistoryFile()); },
                                                        {HistoryFile().string(), "Not a directory"});
}

// Another program records while this one reads: every read sees the cards
// committed so far, in order, and never waits too long or fails.
TEST_F(BalanceHistoryTest, AReaderSeesEveryCommittedCardWhileAnotherProgramRecords)
{
    constexpr int kCards = 400;
    // The second program waits for a line and then prints, line by line, how many cards it has
    // committed so far.
    testsupport::Subprocess writer({hivetest::HiveToolPath(), "record", HistoryFile().string(), std::to_string(kCards)},
                                   testsupport::Piped());
    // Opened before the writer gets its "go", so the same reader follows the history while it
    // grows.
    auto reader = TBalanceHistory::Open(Mode::ReadOnly, HistoryFile());
    writer.WriteLine("go");
    int committed = 0;
    std::size_t seen = 0;
    while (committed < kCards) {
        committed = std::stoi(writer.ReadLine());
        const std::vector<THistoryEntry> entries = reader->Read();
        // At least, not exactly: the writer may commit more cards between printing its count and
        // this read.
        ASSERT_GE(entries.size(), std::size_t(committed));
        // A later read must not show fewer cards than an earlier one.
        ASSERT_GE(entries.size(), seen);
        seen = entries.size();
        // The cards carry balances 1, 2, 3 and so on, so a gap, a repeat or a wrong order shows at
        // the first index where it occurs.
        for (std::size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].Balance, double(i + 1));
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(reader->Read().size(), std::size_t(kCards));
}

} // namespace
