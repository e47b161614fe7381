/*
 * Fills a TSettings in place and saves it; fields not assigned keep their defaults.
 */
#include "DesktopUser.h"

#include "client/core/SettingsProc.h"

namespace e2e {

void StoreDesktopUser()
{
    TSettings S;
    S.Login = "demo";
    S.Password = "wrong";
    S.AccountPeriodUpdate = 2;
    S.Autodial = false;
    SaveSettings(S, platform::FileProtection());
}

} // namespace e2e
