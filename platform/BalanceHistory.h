#pragma once
// The balance history: every account card the client received, with the UTC
// moment it arrived, kept in a SQLite file of its own (never in the hive,
// whose format the launcher reads). The client records; the chart window and
// balvix-status read. Nothing of it leaves the machine.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

// One card as the history keeps it.
struct THistoryEntry {
    std::int64_t Utc = 0;              // when the card arrived: seconds since the epoch, UTC
    double Balance = 0;                // the balance the card showed
    std::optional<double> DailyCharge; // the card's daily charge, when it gave one
    std::optional<int> DaysLeft;       // the days of service left, when the card gave a number
    std::string Tariff;                // the tariff's name, UTF-8
    bool operator==(const THistoryEntry &) const = default;
};

// $XDG_STATE_HOME/balvix/history.sqlite (~/.local/state when unset).
std::filesystem::path DefaultHistoryPath();

// A history that cannot be opened, created, read or written (a read-only
// folder, a full disk, another program holding it too long). The text names
// the file and the reason.
class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A history file that is there but holds no SQLite database, or a damaged one.
class HistoryBrokenError : public HistoryError {
public:
    using HistoryError::HistoryError;
};

// How far back the history reaches: rows older than this before the card
// being recorded go (five years of 365.2425 days). The bound counts back from
// that card's time or from now, whichever is earlier, so that a row stored
// while the clock ran ahead deletes no other row.
constexpr std::chrono::seconds kHistoryKeep = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::years{5});
// How long a statement waits for another connection's write to finish.
constexpr std::chrono::milliseconds kHistoryBusyTimeout{10000};

// Seconds since the epoch, UTC, by the system clock.
std::int64_t HistoryClockNow();

struct THistoryParams {
    std::chrono::seconds Keep = kHistoryKeep;
    std::chrono::milliseconds BusyTimeout = kHistoryBusyTimeout;
    // Now, in seconds since the epoch, UTC.
    std::function<std::int64_t()> Now = HistoryClockNow;
};

// One connection to a history file. Every call may come from any thread (they
// run one at a time); several connections, in one process or several, may
// use the same file at once.
class TBalanceHistory {
public:
    enum class Mode {
        // Creates the folder (0700), the file (0600) and the table when
        // missing. A file that holds no database or a damaged one, found now
        // or by a later call, is moved aside (MoveAsideAsBroken, with its
        // journal files) and a new history started; TakeMovedAside tells its
        // new name once.
        Write,
        // Creates, moves and writes nothing (SQLite's journal files come and
        // go with the connection, as with any other): a missing file reads as
        // an empty history (and is looked for again by the next Read); a
        // damaged one throws HistoryBrokenError. Record and Clear throw
        // HistoryError.
        ReadOnly,
    };

    // Throws HistoryError when the file cannot be opened or created.
    static std::unique_ptr<TBalanceHistory> Open(Mode mode, const std::filesystem::path &file = DefaultHistoryPath(),
                                                 THistoryParams params = {});
    ~TBalanceHistory();
    TBalanceHistory(const TBalanceHistory &) = delete;
    TBalanceHistory &operator=(const TBalanceHistory &) = delete;

    // Stores the card unless it equals the last one stored (balance, daily
    // charge, days left and tariff) and falls on the same UTC day; then drops
    // the rows older than Keep before the earlier of the card's time and now.
    // Rows later than now stay. True when it was stored.
    bool Record(const THistoryEntry &entry);
    // The cards from sinceUtc on (all without it), oldest first.
    std::vector<THistoryEntry> Read(std::optional<std::int64_t> sinceUtc = std::nullopt);
    // Empties the history.
    void Clear();

    // The name a damaged file was moved to since the last call, once.
    std::optional<std::filesystem::path> TakeMovedAside();
    const std::filesystem::path &File() const { return file_; }

private:
    TBalanceHistory(Mode mode, std::filesystem::path file, THistoryParams params);
    bool Connect();
    void Configure();
    void Disconnect();
    void CheckIntegrity();
    std::optional<THistoryEntry> LastRecorded();
    template <class Work>
    auto Guarded(const char *what, Work work);
    [[noreturn]] void Fail(const std::string &what) const;

    const Mode mode_;
    const std::filesystem::path file_;
    const THistoryParams params_;
    std::mutex mutex_;
    sqlite3 *db_ = nullptr;
    std::optional<std::filesystem::path> movedAside_;
};

} // namespace platform
