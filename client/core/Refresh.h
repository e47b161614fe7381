#pragma once
// The state of the account card's refresh as the main window drives it: one
// query at a time, and a period of whole hours counted by an hourly tick.
#include <chrono>
#include <cstdint>
#include <optional>

#include "client/core/Account.h"
#include "client/core/SettingsProc.h"

// One hour of the refresh period: the refresh timer ticks once an hour.
constexpr std::chrono::milliseconds kRefreshHour{3600000};

class TRefreshState {
public:
    // Arms the period; 0 or less arms nothing. Every period up to 2^31-1
    // hours works, since the hours are counted rather than timed at once.
    void Arm(int64_t periodHours);
    bool Armed() const { return periodHours_ > 0; }
    int64_t PeriodHours() const { return periodHours_; }
    // One hour has passed: true when a refresh is due (and the count starts
    // again). Only an armed period's timer ticks.
    bool HourPassed();

    // A query runs from a successful start until its result is handled.
    bool QueryRunning() const { return queryRunning_; }
    void QueryStarted() { queryRunning_ = true; }
    void QueryEnded() { queryRunning_ = false; }

private:
    int64_t periodHours_ = 0;
    int64_t hoursElapsed_ = 0;
    bool queryRunning_ = false;
};

// The request record of a refresh: the page "stat.php", the stored user and
// servers, and done, which receives the result.
TAccessInetParam RefreshRequest(const TSettings &S, TAccountDone done);

// Refreshes asked for when the system wakes (a resume from suspend, a
// regained connection): at most one per spacing. One asked for sooner is put
// off until the spacing has passed, and only one waits at a time, so a resume
// and the reconnection that follows it bring a fresh card once the network is
// back instead of a failure and nothing.
class TWakeRefreshLimit {
public:
    using Clock = std::chrono::steady_clock;
    explicit TWakeRefreshLimit(std::chrono::milliseconds spacing) : spacing_(spacing) {}
    // A wake at now: how long to wait before refreshing (zero: at once), or
    // nothing when a refresh already waits.
    std::optional<std::chrono::milliseconds> Ask(Clock::time_point now);
    // The waiting (or immediate) refresh has run at now.
    void Ran(Clock::time_point now);
    bool Waiting() const { return waiting_; }

private:
    std::chrono::milliseconds spacing_;
    std::optional<Clock::time_point> lastRun_;
    bool waiting_ = false;
};
