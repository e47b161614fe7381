/*
 * Holds the rules for when an account refresh may run, and fills in its request record. It starts
 * no timer and reads no clock: callers bring the ticks and the times. The bus limit and the wake
 * rule each keep their own spacing, so a run noted in one does not hold back the other.
 */
#include "client/core/Refresh.h"

#include <algorithm>
#include <utility>

void TRefreshState::Arm(int64_t periodHours)
{
    periodHours_ = periodHours > 0 ? periodHours : 0;
    hoursElapsed_ = 0;
}

bool TRefreshState::HourPassed()
{
    // With a period of 2, the first tick gives 1 and false, the second 2 and true. An unarmed
    // period of 0 would give true on each tick.
    if (++hoursElapsed_ < periodHours_)
        return false;
    hoursElapsed_ = 0;
    return true;
}

TAccessInetParam RefreshRequest(const TSettings &S, TAccountDone done)
{
    TAccessInetParam param;
    param.Done = std::move(done);
    param.Page = "stat.php";
    param.Login = S.Login;
    param.Password = S.Password;
    param.Servers = S.Servers;
    param.HashPassword = S.HashPassword;
    return param;
}

std::optional<TRefreshSpacing::Clock::time_point> TRefreshSpacing::Next() const
{
    if (!lastRun_)
        return std::nullopt;
    return *lastRun_ + spacing_;
}

bool TBusRefreshLimit::Admit(Clock::time_point now, bool refreshRunning)
{
    if (refreshRunning || !spacing_.Passed(now))
        return false;
    spacing_.Ran(now);
    return true;
}

void TWakeRefreshRule::Resumed(Clock::time_point now)
{
    // Whatever was owed before the sleep waits for the network as well.
    owed_ = true;
    forResume_ = true;
    networkBy_ = now + networkWait_;
}

void TWakeRefreshRule::NetworkFull(Clock::time_point now, bool regained)
{
    if (owed_) {
        // A report can only bring the moment forward; one after the wait has run out changes
        // nothing.
        networkBy_ = std::min(networkBy_, now);
    } else if (regained) {
        owed_ = true;
        networkBy_ = now;
    }
}

std::optional<TWakeRefreshRule::Clock::time_point> TWakeRefreshRule::Due() const
{
    if (!owed_)
        return std::nullopt;
    const std::optional<Clock::time_point> next = spacing_.Next();
    // With a spacing of 10 minutes, a last run at 12:00 and the network back at 12:04, this gives
    // 12:10.
    return next ? std::max(networkBy_, *next) : networkBy_;
}

void TWakeRefreshRule::Ran(Clock::time_point now)
{
    owed_ = false;
    forResume_ = false;
    spacing_.Ran(now);
}
