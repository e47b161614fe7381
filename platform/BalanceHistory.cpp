#include "platform/BalanceHistory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/Hive.h"
#include "platform/Paths.h"
#include "platform/SqliteFile.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

using sqlite::Statement;

// One row a card; the row id keeps the order in which they came.
constexpr const char *kSchema = "BEGIN IMMEDIATE;"
                                "CREATE TABLE IF NOT EXISTS history (utc INTEGER NOT NULL,\n"
                                "                                    balance REAL NOT NULL,\n"
                                "                                    daily_charge REAL,\n"
                                "                                    days_left INTEGER,\n"
                                "                                    tariff TEXT NOT NULL);"
                                "CREATE INDEX IF NOT EXISTS history_utc ON history (utc);"
                                "COMMIT;";

constexpr std::int64_t kDay = 24 * 60 * 60;

// SQLite's journal files beside the history, which a damaged one takes along
// when it is moved aside.
const std::initializer_list<std::string_view> kJournals = {"-wal", "-shm"};

std::string Describe(const fs::path &file, const std::string &what, const std::string &reason)
{
    return "history " + file.string() + ": " + what + ": " + reason;
}

std::int64_t UtcDay(std::int64_t utc)
{
    return utc / kDay - (utc % kDay < 0 ? 1 : 0);
}

// Creates each missing folder on the way to file with mode 0700 and the file
// with mode 0600 (the umask may narrow them, never widen), so that nothing of
// it is ever readable by others, not even for a moment.
void CreateHistoryFile(const fs::path &file)
{
    fs::path folder;
    for (const fs::path &part : file.parent_path()) {
        folder /= part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw HistoryError(Describe(file, "cannot create folder " + folder.string(), std::strerror(errno)));
    }
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw HistoryError(Describe(file, "cannot create", std::strerror(errno)));
}

THistoryEntry ReadEntry(Statement &row)
{
    THistoryEntry entry;
    entry.Utc = row.ColumnInt(0);
    entry.Balance = row.ColumnReal(1);
    if (!row.ColumnIsNull(2))
        entry.DailyCharge = row.ColumnReal(2);
    if (!row.ColumnIsNull(3))
        entry.DaysLeft = static_cast<int>(row.ColumnInt(3));
    entry.Tariff = row.ColumnBytes(4);
    return entry;
}

// The moment keep before from; the earliest moment there is when that lies
// before it.
std::int64_t TrimBound(std::int64_t from, std::chrono::seconds keep)
{
    const std::int64_t earliest = std::numeric_limits<std::int64_t>::min();
    return from < earliest + keep.count() ? earliest : from - keep.count();
}

bool SameCard(const THistoryEntry &a, const THistoryEntry &b)
{
    return a.Balance == b.Balance && a.DailyCharge == b.DailyCharge && a.DaysLeft == b.DaysLeft && a.Tariff == b.Tariff;
}

} // namespace

std::int64_t HistoryClockNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path DefaultHistoryPath()
{
    return StateHome() / "balvix" / "history.sqlite";
}

TBalanceHistory::TBalanceHistory(Mode mode, fs::path file, THistoryParams params)
    : mode_(mode), file_(std::move(file)), params_(params)
{
}

TBalanceHistory::~TBalanceHistory()
{
    Disconnect();
}

void TBalanceHistory::Disconnect()
{
    sqlite3_close(db_);
    db_ = nullptr;
}

// False when a read-only connection finds no file (an empty history).
bool TBalanceHistory::Connect()
{
    if (db_)
        return true;
    if (mode_ == Mode::Write) {
        CreateHistoryFile(file_);
    } else {
        std::error_code ec;
        const bool exists = fs::exists(file_, ec);
        if (ec)
            throw HistoryError(Describe(file_, "cannot open", ec.message()));
        if (!exists)
            return false;
    }
    // A reader opens the file for writing too (never creating it), and only
    // its queries keep it from writing: a connection opened read-only would
    // leave SQLite's journal files behind when it ends.
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string reason = sqlite::Reason(db_);
        Disconnect();
        throw HistoryError(Describe(file_, "cannot open", reason));
    }
    try {
        Configure();
    } catch (const HistoryError &) {
        Disconnect();
        throw;
    }
    return true;
}

void TBalanceHistory::Configure()
{
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(params_.BusyTimeout.count()));
    if (mode_ == Mode::ReadOnly) {
        if (sqlite3_exec(db_, "PRAGMA query_only=ON;", nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail("cannot configure");
    } else {
        // Cleared or trimmed rows are overwritten, not left in the file's
        // free pages.
        if (sqlite3_exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            Fail("cannot configure");
        if (sqlite::UseWal(db_, params_.BusyTimeout) != SQLITE_ROW)
            Fail("cannot set the journal mode");
        if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string text = Describe(file_, "cannot create the table", sqlite::Reason(db_));
            const bool damaged = sqlite::Damaged(db_);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (damaged)
                throw HistoryBrokenError(text);
            throw HistoryError(text);
        }
    }
}

void TBalanceHistory::Fail(const std::string &what) const
{
    const std::string text = Describe(file_, what, sqlite::Reason(db_));
    if (sqlite::Damaged(db_))
        throw HistoryBrokenError(text);
    throw HistoryError(text);
}

void TBalanceHistory::CheckIntegrity()
{
    std::string problems;
    if (sqlite::QuickCheck(db_, problems) != SQLITE_DONE)
        Fail("cannot check");
    if (!problems.empty())
        throw HistoryBrokenError(Describe(file_, "damaged", problems));
}

// Runs work on a connection of its own, one call at a time. A write
// connection that finds the file damaged moves it aside and runs work again
// on a new one; work returns what the call returns, and runs on no
// connection (db_ null) when a read-only one finds no file.
template <class Work>
auto TBalanceHistory::Guarded(const char *what, Work work)
{
    std::lock_guard lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        try {
            Connect();
            return work();
        } catch (const HistoryBrokenError &) {
            Disconnect();
            if (mode_ != Mode::Write || attempt > 0)
                throw;
        }
        try {
            movedAside_ = MoveAsideAsBroken(file_, kJournals);
        } catch (const std::system_error &error) {
            throw HistoryError(Describe(file_, what, error.what()));
        }
    }
}

std::unique_ptr<TBalanceHistory> TBalanceHistory::Open(Mode mode, const fs::path &file, THistoryParams params)
{
    std::unique_ptr<TBalanceHistory> history(new TBalanceHistory(mode, file, params));
    // A write connection reads the whole file through once, so that damage
    // anywhere in it is found now and not by some later card.
    history->Guarded("cannot open", [&] {
        if (history->mode_ == Mode::Write)
            history->CheckIntegrity();
        return 0;
    });
    return history;
}

// The card stored last (the one before the card being recorded).
std::optional<THistoryEntry> TBalanceHistory::LastRecorded()
{
    Statement last(db_, "SELECT utc, balance, daily_charge, days_left, tariff FROM history "
                        "ORDER BY rowid DESC LIMIT 1");
    const int rc = last.Step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        Fail("cannot read the last card");
    return ReadEntry(last);
}

bool TBalanceHistory::Record(const THistoryEntry &entry)
{
    if (mode_ != Mode::Write)
        throw HistoryError(Describe(file_, "cannot record", "opened for reading only"));
    if (!std::isfinite(entry.Balance) || (entry.DailyCharge && !std::isfinite(*entry.DailyCharge)))
        throw HistoryError(Describe(file_, "cannot record", "the balance or the daily charge is no number"));
    return Guarded("cannot record", [&] {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail("cannot record");
        try {
            if (const std::optional<THistoryEntry> previous = LastRecorded();
                previous && UtcDay(previous->Utc) == UtcDay(entry.Utc) && SameCard(*previous, entry)) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
            Statement insert(db_, "INSERT INTO history (utc, balance, daily_charge, days_left, tariff) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5)");
            insert.Int(1, entry.Utc);
            insert.Real(2, entry.Balance);
            if (entry.DailyCharge)
                insert.Real(3, *entry.DailyCharge);
            else
                insert.Null(3);
            if (entry.DaysLeft)
                insert.Int(4, *entry.DaysLeft);
            else
                insert.Null(4);
            insert.Text(5, entry.Tariff);
            if (insert.Step() != SQLITE_DONE)
                Fail("cannot record");
            // Counted from the new card, never from the newest row: a row
            // stored while the clock ran ahead would take every other with it.
            Statement trim(db_, "DELETE FROM history WHERE utc < ?1");
            trim.Int(1, TrimBound(std::min(entry.Utc, params_.Now()), params_.Keep));
            if (trim.Step() != SQLITE_DONE)
                Fail("cannot drop the oldest cards");
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                Fail("cannot record");
        } catch (const HistoryError &) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    });
}

std::vector<THistoryEntry> TBalanceHistory::Read(std::optional<std::int64_t> sinceUtc)
{
    return Guarded("cannot read", [&] {
        std::vector<THistoryEntry> entries;
        if (!db_)
            return entries;
        if (mode_ == Mode::ReadOnly) {
            // A history the client has just created may not hold its table
            // yet.
            Statement table(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'history'");
            if (table.Step() != SQLITE_ROW)
                Fail("cannot read");
            if (table.ColumnInt(0) == 0)
                return entries;
        }
        Statement select(db_, "SELECT utc, balance, daily_charge, days_left, tariff FROM history "
                              "WHERE utc >= ?1 ORDER BY utc, rowid");
        select.Int(1, sinceUtc.value_or(std::numeric_limits<std::int64_t>::min()));
        int rc;
        while ((rc = select.Step()) == SQLITE_ROW)
            entries.push_back(ReadEntry(select));
        if (rc != SQLITE_DONE)
            Fail("cannot read");
        return entries;
    });
}

void TBalanceHistory::Clear()
{
    if (mode_ != Mode::Write)
        throw HistoryError(Describe(file_, "cannot clear", "opened for reading only"));
    Guarded("cannot clear", [&] {
        if (sqlite3_exec(db_, "DELETE FROM history", nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail("cannot clear");
        // The journal still holds the cleared pages until they are written
        // back; a reader busy now keeps them a little longer, which is no
        // failure.
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        // The copies of a damaged history moved aside hold the same cards.
        try {
            for (const fs::path &copy : BrokenCopiesOf(file_, kJournals))
                if (::unlink(copy.c_str()) != 0 && errno != ENOENT)
                    throw HistoryError(Describe(file_, "cannot remove " + copy.string(), std::strerror(errno)));
        } catch (const std::system_error &error) {
            throw HistoryError(Describe(file_, "cannot clear", error.what()));
        }
        return 0;
    });
}

std::optional<fs::path> TBalanceHistory::TakeMovedAside()
{
    std::lock_guard lock(mutex_);
    return std::exchange(movedAside_, std::nullopt);
}

} // namespace platform
