#pragma once
// The fake provider's demo subscriber, stored as the client stores a user
// (login, protected password, a refresh every 2 hours), for the tests that run
// the real programs against bvx-fake-provider.
#include "client/core/SettingsProc.h"
#include "platform/DataProtection.h"

namespace testsupport {

inline void StoreDemoUser()
{
    TSettings S;
    S.Login = "demo";
    S.Password = "demo123";
    S.HashPassword = true;
    S.AccountPeriodUpdate = 2;
    SaveSettings(S, platform::FileProtection());
}

} // namespace testsupport
