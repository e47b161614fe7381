#pragma once
// The balance history: every account card the client received, with the UTC
// moment it arrived, kept in a SQLite file of its own (never in the hive,
// whose format the launcher reads). The client records; the chart window and
// balvix-status read. Nothing of it leaves the machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

} // namespace platform
