#include "client/core/Refresh.h"

#include <utility>

void TRefreshState::Arm(int64_t periodHours)
{
    periodHours_ = periodHours > 0 ? periodHours : 0;
    hoursElapsed_ = 0;
}

bool TRefreshState::HourPassed()
{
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
    for (size_t i = 1; i <= 3; ++i)
        param.Servers[i] = S.Servers[i];
    param.HashPassword = S.HashPassword;
    return param;
}

std::optional<std::chrono::milliseconds> TWakeRefreshLimit::Ask(Clock::time_point now)
{
    if (waiting_)
        return std::nullopt;
    waiting_ = true;
    if (!lastRun_ || now - *lastRun_ >= spacing_)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(*lastRun_ + spacing_ - now);
}

void TWakeRefreshLimit::Ran(Clock::time_point now)
{
    waiting_ = false;
    lastRun_ = now;
}
