/*
 * Turns an account card into a history entry on the caller's thread, then leaves the disk work to
 * a serial worker. A job opens the history, records the entry, closes the history and returns the
 * path of a damaged file that was moved aside, which a second callback passes on. The jobs share
 * the file path and the last failure text through a store they hold by shared pointer, so they
 * need nothing from the recorder itself.
 */
#include "client/core/HistoryRecorder.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

#include "client/core/AccountNumbers.h"
#include "platform/Memory.h"

using platform::TBalanceHistory;

std::optional<platform::THistoryEntry> HistoryEntryOf(const TAccountData &data, double dailyCharge, std::int64_t utc)
{
    const std::optional<double> balance = ReadDoubleNumber(data.Deposit);
    if (!balance)
        return std::nullopt;
    platform::THistoryEntry entry{utc, *balance, dailyCharge, std::nullopt, data.Rate};
    int days = 0;
    const char *end = data.Days.data() + data.Days.size();
    // "12" gives 12. "12.5" stops at the point and a number too large for an int is an error: both
    // leave DaysLeft unset, yet the entry is still recorded.
    const auto [stop, error] = std::from_chars(data.Days.data(), end, days);
    if (error == std::errc() && stop == end && !data.Days.empty())
        entry.DaysLeft = days;
    return entry;
}

// The worker's alone: where the history is, and the last failure printed.
struct THistoryRecorder::TStore {
    std::filesystem::path file;
    std::string failure;
};

THistoryRecorder::THistoryRecorder(TUiQueue &replies, std::function<void(const std::string &)> movedAside,
                                   std::filesystem::path file)
    : store_(std::make_shared<TStore>()), movedAside_(std::move(movedAside)), worker_(replies)
{
    store_->file = std::move(file);
}

THistoryRecorder::~THistoryRecorder() = default;

void THistoryRecorder::Record(const TAccountData &data, double dailyCharge, std::int64_t utc)
{
    std::optional<platform::THistoryEntry> entry = HistoryEntryOf(data, dailyCharge, utc);
    if (!entry)
        return;
    worker_.Run(
        [store = store_, entry = std::move(*entry)]() -> std::optional<std::string> {
            // Opened for each card (and read through for damage each time):
            // between cards, an hour or more apart, the client holds neither
            // the connection nor its page cache.
            std::unique_ptr<TBalanceHistory> history;
            try {
                history = TBalanceHistory::Open(TBalanceHistory::Mode::Write, store->file);
                history->Record(entry);
                // A success forgets the last failure, so the same error is printed again if it
                // returns later.
                store->failure.clear();
            } catch (const std::exception &error) {
                if (store->failure != error.what()) {
                    store->failure = error.what();
                    std::fprintf(stderr, "Balvix: %s\n", error.what());
                }
            }
            // Read before the reset below destroys the object. The history is null when Open
            // threw; when only Record threw, a file moved aside is still reported.
            const std::optional<std::filesystem::path> moved = history ? history->TakeMovedAside() : std::nullopt;
            history.reset();
            platform::ReturnFreedMemory();
            return moved ? std::optional<std::string>(moved->string()) : std::nullopt;
        },
        [movedAside = movedAside_](std::optional<std::string> movedTo) {
            if (movedTo && movedAside)
                movedAside(*movedTo);
        });
}
