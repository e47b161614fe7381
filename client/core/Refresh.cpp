#include "client/core/Refresh.h"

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

TAccessInetParam RefreshRequest(const TSettings &S, HWND window)
{
    TAccessInetParam param;
    param.Window = window;
    param.Page = "stat.php";
    param.Login = S.Login;
    param.Password = S.Password;
    for (size_t i = 1; i <= 3; ++i)
        param.Servers[i] = S.Servers[i];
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
