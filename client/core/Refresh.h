#pragma once
// The state of the account card's refresh as the main window drives it: one
// query at a time, and a period of whole hours counted by an hourly tick; and
// the rules for the refreshes asked for from outside the window: over the
// session bus, and when the system wakes.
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

// The spacing of refreshes of one kind: when the last one ran, and so when
// the next may run.
class TRefreshSpacing {
public:
    using Clock = std::chrono::steady_clock;
    explicit TRefreshSpacing(std::chrono::milliseconds spacing) : spacing_(spacing) {}
    // The earliest moment the next one may run; nullopt before the first.
    std::optional<Clock::time_point> Next() const;
    bool Passed(Clock::time_point now) const { return !lastRun_ || now >= *lastRun_ + spacing_; }
    void Ran(Clock::time_point now) { lastRun_ = now; }

private:
    std::chrono::milliseconds spacing_;
    std::optional<Clock::time_point> lastRun_;
};

// Refreshes asked for over the session bus, where any program of the session
// may ask as often as it likes: one runs only while no refresh runs and once
// the spacing has passed since the last one that ran this way. The others run
// nothing, and a refused one takes no turn.
class TBusRefreshLimit {
public:
    using Clock = TRefreshSpacing::Clock;
    explicit TBusRefreshLimit(std::chrono::milliseconds spacing) : spacing_(spacing) {}
    // A refresh asked for at now, while a refresh runs or not: true when it
    // is to run (it then counts as run at now).
    bool Admit(Clock::time_point now, bool refreshRunning);

private:
    TRefreshSpacing spacing_;
};

// The refresh owed after the system wakes. A resume from suspend owes one,
// which waits for the network: it is due once full connectivity is reported,
// or when the network wait has passed without such a report. Regained full
// connectivity owes one that is due at once. An owed refresh never comes
// sooner than the spacing after the last one, and only one is owed at a time,
// so a resume and the reconnection that follows it bring one refresh. Whether
// a wake owes anything at all (only where the timer refreshes) is the
// caller's to decide.
class TWakeRefreshRule {
public:
    using Clock = TRefreshSpacing::Clock;
    TWakeRefreshRule(std::chrono::milliseconds spacing, std::chrono::milliseconds networkWait)
        : spacing_(spacing), networkWait_(networkWait)
    {
    }
    // The system has resumed at now.
    void Resumed(Clock::time_point now);
    // Full connectivity is reported at now; regained: after less.
    void NetworkFull(Clock::time_point now, bool regained);
    // When the owed refresh is due (at or before now: at once); nullopt when
    // none is owed.
    std::optional<Clock::time_point> Due() const;
    bool Owed() const { return owed_; }
    // The owed refresh follows a resume (else only a regained connection).
    bool ForResume() const { return forResume_; }
    // The owed refresh has run at now.
    void Ran(Clock::time_point now);

private:
    TRefreshSpacing spacing_;
    std::chrono::milliseconds networkWait_;
    bool owed_ = false;
    bool forResume_ = false;
    // When the network counts as back for the owed refresh.
    Clock::time_point networkBy_;
};
