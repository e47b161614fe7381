// balvix-status --history: the built program reading a real history file in
// a temporary home, with no client and no session bus, while another program
// may be recording.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CsvRows.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "platform/BalanceHistory.h"

namespace fs = std::filesystem;
using platform::TBalanceHistory;
using platform::THistoryEntry;

namespace {

// 2026-12-17T00:00:00Z
constexpr std::int64_t kMidnight = 1'797'465'600;

struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
};

// GoogleTest builds a new fixture for each test, so each one has its own user and its own history
// file, and no test sees cards stored by another.
class StatusHistory : public ::testing::Test {
protected:
    fs::path HistoryFile() const { return user_.stateHome() / "balvix" / "history.sqlite"; }

    // Runs the built program and collects both of its streams. Standard error goes through a file
    // in the user's folder, because the result of Run is used here for the status and standard
    // output only.
    Outcome Status(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{(testsupport::BinDir() / "balvix-status").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path errors = user_.root() / "status-errors";
        // Without this, a run that wrote no errors could be given the text of an earlier run.
        fs::remove(errors);
        testsupport::SubprocessOptions options;
        options.errors = testsupport::Stream::File(errors);
        const testsupport::RunResult result = testsupport::Run(argv, {}, options);
        return {result.status, result.output, fs::exists(errors) ? testsupport::ReadFile(errors) : ""};
    }

    // Records through the same TBalanceHistory class that writes real histories, in the order
    // given. A failed ASSERT_TRUE returns from Store only; the test that called it goes on and is
    // marked as failed.
    void Store(const std::vector<THistoryEntry> &cards)
    {
        auto history = TBalanceHistory::Open(TBalanceHistory::Mode::Write, HistoryFile());
        for (const auto &card : cards)
            ASSERT_TRUE(history->Record(card));
    }

    testsupport::TestUser user_;
};

// Quotes, a comma and a line break in one value: the characters that CSV has to quote and that
// would split a table row.
const std::string kTariff = "Тариф \"Лёгкий, 50\"\nночной";

// The times surround a UTC midnight: one second before it, exactly on it, and 3661 s (1 h 1 min 1
// s) after it. The second card lacks a charge and days left, while the third has 0 days left and
// an empty tariff, so a missing number and a zero can be told apart in each format.
const std::vector<THistoryEntry> kCards = {
    {kMidnight - 1, 100, 12.5, 8, "Домашний"},
    {kMidnight, -0.5, std::nullopt, std::nullopt, kTariff},
    {kMidnight + 3661, 1234567.89, 3.333, 0, ""},
};

TEST_F(StatusHistory, PrintsEveryCardInEachFormat)
{
    Store(kCards);

    const Outcome table = Status({"--history"});
    EXPECT_EQ(table.status, 0) << table.errors;
    // A missing number and an empty tariff both show as a dash, while 0 days stays "0". The line
    // break in the tariff is written as a backslash and an n, which keeps each card on one row.
    EXPECT_EQ(table.output, "Time (UTC)              Balance  Daily charge  Days left  Tariff\n"
                            "2026-12-16 23:59:59         100          12.5          8  Домашний\n"
                            "2026-12-17 00:00:00        -0.5             —          —  Тариф \"Лёгкий, 50\"\\nночной\n"
                            "2026-12-17 01:01:01  1234567.89         3.333          0  —\n");

    const Outcome csv = Status({"--history", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.errors;
    // Four records: the header and three cards. The line break inside the tariff adds none, since
    // it is escaped before it is written.
    EXPECT_EQ(std::count(csv.output.begin(), csv.output.end(), '\r'), 4) << "CRLF after each record";
    const QJsonArray rows = ParsedCsv(csv.output);
    // Missing numbers become empty cells here, not dashes. The tariff keeps its quotes and comma
    // through CSV quoting, but its line break arrives as the two characters backslash and n.
    const QJsonArray expectedRows{
        QJsonArray{"time", "balance", "daily_charge", "days_left", "tariff"},
        QJsonArray{"2026-12-16T23:59:59Z", "100", "12.5", "8", "Домашний"},
        QJsonArray{"2026-12-17T00:00:00Z", "-0.5", "", "", "Тариф \"Лёгкий, 50\"\\nночной"},
        QJsonArray{"2026-12-17T01:01:01Z", "1234567.89", "3.333", "0", ""},
    };
    EXPECT_EQ(rows, expectedRows) << csv.output;

    const Outcome json = Status({"--history", "--json"});
    EXPECT_EQ(json.status, 0) << json.errors;
    // The whole array is on one line, so a script can read it as a single record.
    EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1);
    const QJsonArray objects = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).array();
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0].toObject(), (QJsonObject{{"Time", "2026-12-16T23:59:59Z"},
                                                  {"Balance", 100},
                                                  {"DailyCharge", 12.5},
                                                  {"DaysLeft", 8},
                                                  {"Tariff", "Домашний"}}));
    // In JSON a missing number is null, and the tariff comes back with its real line break,
    // because JSON has an escape of its own for it.
    EXPECT_EQ(objects[1].toObject(), (QJsonObject{{"Time", "2026-12-17T00:00:00Z"},
                                                  {"Balance", -0.5},
                                                  {"DailyCharge", QJsonValue::Null},
                                                  {"DaysLeft", QJsonValue::Null},
                                                  {"Tariff", QString::fromStdString(kTariff)}}));
    EXPECT_EQ(objects[2].toObject(), (QJsonObject{{"Time", "2026-12-17T01:01:01Z"},
                                                  {"Balance", 1234567.89},
                                                  {"DailyCharge", 3.333},
                                                  {"DaysLeft", 0},
                                                  {"Tariff", ""}}));
}

// A spreadsheet that opens the CSV gets every cell as text: nothing it would
// take for a formula, no control character; a plain number stays a number.
TEST_F(StatusHistory, CsvCellsAreTextToASpreadsheet)
{
    struct Case {
        std::string tariff;
        const char *cell;
    };
    // A text starting with =, +, - or @ gets an apostrophe in front, and so does one starting with
    // a tab or carriage return, which is escaped as well. Signed texts that are whole numbers,
    // such as -12.5, +7 and -1e3, stay bare, and so does "a=b", where the sign is not at the
    // start. Control characters and the paragraph separator U+2029 become visible escapes.
    const std::vector<Case> cases = {
        {"=1+1", "'=1+1"},
        {"+1+1", "'+1+1"},
        {"-1+1", "'-1+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\\t=1"},
        {"\r=1", "'\\r=1"},
        {"-12.5", "-12.5"},
        {"+7", "+7"},
        {"-1e3", "-1e3"},
        {"a=b", "a=b"},
        {"\x7f\u0085\u2029", "\\u007f\\u0085\\u2029"},
        {"\x01\n\x1b[2J", "\\u0001\\n\\u001b[2J"},
    };
    std::vector<THistoryEntry> cards;
    // Times one second apart keep the rows in the order of the cases. The balances run from -1.5
    // down to -12.5, so each row can be matched to its case and also shows that a minus sign alone
    // does not bring an apostrophe.
    for (size_t i = 0; i < cases.size(); ++i)
        cards.push_back({kMidnight + std::int64_t(i), -1.5 - double(i), std::nullopt, std::nullopt, cases[i].tariff});
    Store(cards);

    const Outcome csv = Status({"--history", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.errors;
    const QJsonArray rows = ParsedCsv(csv.output);
    // One more row than cases, for the header. This has to be an ASSERT, as the loop below indexes
    // the rows by case number plus one.
    ASSERT_EQ(rows.size(), qsizetype(cases.size() + 1)) << csv.output;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QJsonArray row = rows[qsizetype(i + 1)].toArray();
        EXPECT_EQ(row[4].toString(), QString::fromUtf8(cases[i].cell)) << cases[i].tariff;
        EXPECT_EQ(row[1].toString(), QString::number(-1.5 - double(i))) << "a negative balance is a number";
    }
}

TEST_F(StatusHistory, SinceStartsAtTheDaysFirstSecondUtc)
{
    Store(kCards);
    struct Case {
        const char *date;
        int cards;
    };
    // The start is inclusive: 2026-12-17 leaves out the card of 23:59:59 the day before and keeps
    // the one at 00:00:00, which makes 2. A date after the last card gives an empty array with
    // status 0, not an error.
    for (const Case &c : {Case{"2026-12-16", 3}, Case{"2026-12-17", 2}, Case{"2026-12-18", 0}, Case{"1970-01-01", 3}}) {
        SCOPED_TRACE(c.date);
        const Outcome json = Status({"--history", "--since", c.date, "--json"});
        EXPECT_EQ(json.status, 0) << json.errors;
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).array().size(), c.cards);
    }
    // The same options in another order, with --history last. The 3 rows are the header and two
    // cards.
    const Outcome csv = Status({"--since", "2026-12-17", "--csv", "--history"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(ParsedCsv(csv.output).size(), 3);
}

TEST_F(StatusHistory, WrongOptionsEndWithStatusTwo)
{
    Store(kCards);
    // Three groups: dates that do not exist, are written in another form, are empty or are left
    // out; options of the live card given together with --history; and options of the history
    // given without it.
    const std::vector<std::vector<std::string>> cases = {
        {"--history", "--since", "2026-02-30"},
        {"--history", "--since", "17.12.2026"},
        {"--history", "--since", "2026-1-5"},
        {"--history", "--since", ""},
        {"--history", "--since"},
        {"--history", "--waybar"},
        {"--history", "--polybar"},
        {"--history", "--refresh"},
        {"--history", "--timeout", "5"},
        {"--csv"},
        {"--since", "2026-12-17"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &arg : args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        const Outcome outcome = Status(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.output, "");
        // A usage error is one line on standard error and nothing on standard output, so a script
        // never takes it for data.
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    }
}

TEST_F(StatusHistory, WithoutAFileTheHistoryIsEmptyAndNothingIsCreated)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    // With no cards the table's columns are only as wide as their headings, CSV still has its
    // header record, and JSON is an empty array rather than no text at all.
    const std::vector<Case> cases = {
        {{"--history"}, "Time (UTC)  Balance  Daily charge  Days left  Tariff\n"},
        {{"--history", "--csv"}, "time,balance,daily_charge,days_left,tariff\r\n"},
        {{"--history", "--json"}, "[]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome outcome = Status(c.args);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.errors, "");
    }
    // The folder is checked, not just the file: reading a history that was never recorded must not
    // leave even an empty folder behind.
    EXPECT_FALSE(fs::exists(HistoryFile().parent_path()));
}

TEST_F(StatusHistory, ADamagedFileIsReportedAndLeftAsItIs)
{
    Store(kCards);
    std::string damaged = testsupport::ReadFile(HistoryFile());
    // An SQLite file starts with a 16-byte signature. The replacement is 16 bytes long as well, so
    // the rest of the file stays where it was and only the signature is wrong.
    damaged.replace(0, 16, "not a database!!");
    testsupport::WriteFile(HistoryFile(), damaged);
    // Both formats must keep standard output empty: an empty array or a lone CSV header would look
    // like a history without cards.
    for (const char *format : {"--json", "--csv"}) {
        SCOPED_TRACE(format);
        const Outcome outcome = Status({"--history", format});
        EXPECT_EQ(outcome.status, 5);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
        EXPECT_NE(outcome.errors.find("damaged"), std::string::npos) << outcome.errors;
        EXPECT_NE(outcome.errors.find(HistoryFile().string()), std::string::npos) << outcome.errors;
    }
    // No journal, backup or replacement file may appear beside the damaged one, and its bytes must
    // be unchanged, so that its owner can still try to recover it.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(HistoryFile().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"history.sqlite"});
    EXPECT_EQ(testsupport::ReadFile(HistoryFile()), damaged);
}

// Another program records while balvix-status reads: each run shows at
// least every card committed before it started, in order, and none fails.
TEST_F(StatusHistory, ReadsWhileAnotherProgramRecords)
{
    constexpr int kCardsToRecord = 3000;
    // The helper waits for a line before it starts, then prints the running number of cards after
    // each one it has committed.
    testsupport::Subprocess writer({testsupport::PathFromEnv("BVX_HIVE_TOOL").string(), "record",
                                    HistoryFile().string(), std::to_string(kCardsToRecord)},
                                   testsupport::Piped());
    writer.WriteLine("go");
    int runs = 0;
    int committed = 0;
    for (;;) {
        // An empty line stands for the end of the helper's output and ends the loop.
        const std::string line = writer.ReadLine();
        if (line.empty())
            break;
        committed = std::stoi(line);
        // Each line is read, but only each hundredth starts balvix-status: 3000 cards give 30
        // runs.
        if (committed % 100 != 0)
            continue;
        ++runs;
        const Outcome csv = Status({"--history", "--csv"});
        ASSERT_EQ(csv.status, 0) << csv.errors;
        const QJsonArray rows = ParsedCsv(csv.output);
        // At least the committed cards and the header. There may be more, since the helper goes on
        // recording while the program starts.
        ASSERT_GE(rows.size(), committed + 1);
        // Card number i has the balance i, counted from 1, so equality on each row shows that no
        // card is missing, doubled or out of order.
        for (qsizetype i = 1; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].toArray()[1].toString(), QString::number(i));
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(committed, kCardsToRecord);
    EXPECT_EQ(runs, kCardsToRecord / 100);
}

// A write under way (its transaction open) neither holds the reader up nor
// shows before it is committed.
TEST_F(StatusHistory, AWriteUnderWayDoesNotHoldTheReaderUp)
{
    Store(kCards);
    testsupport::SubprocessOptions options = testsupport::Piped();
    // Errors from sqlite3 go into the same pipe, so a failed statement is read in place of the
    // expected word and fails the assertion with its text.
    options.errors = testsupport::Stream::Output();
    testsupport::Subprocess writer({"/usr/bin/sqlite3", "-batch", HistoryFile().string()}, options);
    // IMMEDIATE takes the write lock at once instead of at the first write.
    writer.WriteLine("BEGIN IMMEDIATE;");
    writer.WriteLine("INSERT INTO history VALUES (" + std::to_string(kMidnight + 7200) + ", 5, NULL, NULL, 'x');");
    // The shell works through its input in order, so once "held" comes back the insert has run and
    // its transaction is still open. Without this the reader could run before the write had begun.
    writer.WriteLine(".print held");
    ASSERT_EQ(writer.ReadLine(), "held");

    const Outcome during = Status({"--history", "--json"});
    EXPECT_EQ(during.status, 0) << during.errors;
    // Still the three stored cards: the inserted one is not visible until COMMIT.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(during.output)).array().size(), 3);

    writer.WriteLine("COMMIT;");
    writer.WriteLine(".print committed");
    ASSERT_EQ(writer.ReadLine(), "committed");
    const Outcome after = Status({"--history", "--json"});
    EXPECT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(after.output)).array().size(), 4);
    // The shell ends at the end of its input; Wait would not return while the pipe is open.
    writer.CloseInput();
    EXPECT_EQ(writer.Wait(), 0);
}

} // namespace
