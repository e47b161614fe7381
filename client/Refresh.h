#pragma once
// The state of the account card's refresh as the main window drives it: one
// query at a time, and a period of whole hours counted by an hourly tick.
#include <cstdint>

#include "client/Account.h"
#include "client/SettingsProc.h"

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

    // A query runs from a successful start until its completion message.
    bool QueryRunning() const { return queryRunning_; }
    void QueryStarted() { queryRunning_ = true; }
    void QueryEnded() { queryRunning_ = false; }

private:
    int64_t periodHours_ = 0;
    int64_t hoursElapsed_ = 0;
    bool queryRunning_ = false;
};

// The request record of a refresh: the page "stat.php", the stored user and
// servers, and the window that gets the completion message.
TAccessInetParam RefreshRequest(const TSettings &S, HWND window);
