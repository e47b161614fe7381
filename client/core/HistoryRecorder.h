#pragma once
// The client's side of the balance history: every card it shows is recorded,
// with the UTC moment it arrived, on a worker thread of its own, so that
// neither a slow disk nor a history another program holds keeps the card from
// showing. A history that cannot be written costs the history only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/Account.h"
#include "client/core/SerialWorker.h"
#include "platform/BalanceHistory.h"

// The history's entry for a card decoded with ACC_OK that arrived at utc
// (seconds since the epoch), read with the card's own number grammar;
// nothing when its balance is no number. The days left count when the card
// shows them as a plain whole number that fits an int.
std::optional<platform::THistoryEntry> HistoryEntryOf(const TAccountData &data, double dailyCharge, std::int64_t utc);

class THistoryRecorder {
public:
    // movedAside gets, on the UI thread, the new name of a damaged history
    // file the recorder moved aside and replaced, once each time it did so.
    // replies: as for TSerialWorker.
    THistoryRecorder(TUiQueue &replies, std::function<void(const std::string &movedTo)> movedAside,
                     std::filesystem::path file = platform::DefaultHistoryPath());
    // Does not wait for a card being written; cards not yet started are lost.
    ~THistoryRecorder();
    THistoryRecorder(const THistoryRecorder &) = delete;
    THistoryRecorder &operator=(const THistoryRecorder &) = delete;

    // Hands the card to the worker and returns at once; a card whose balance
    // is no number is not recorded. The worker opens the file for the card
    // and closes it again; a failure to open or write it is printed on stderr
    // (once while it stays the same) and tried again with the next card.
    void Record(const TAccountData &data, double dailyCharge, std::int64_t utc);
    // Cards queued or being written.
    int Pending() const { return worker_.Pending(); }

private:
    struct TStore;
    std::shared_ptr<TStore> store_;
    std::function<void(const std::string &)> movedAside_;
    TSerialWorker worker_;
};
