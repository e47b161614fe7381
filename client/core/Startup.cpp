#include "client/core/Startup.h"

#include "platform/InstanceLock.h"

TStartup BeginStartup(const std::string &installDir)
{
    TStartup startup;
    if (platform::AcquireInstanceLock("BalvixClient", &startup.LockError) == platform::LockResult::AlreadyHeld)
        return startup;
    if (const auto moved = SetAsideBrokenSettings())
        startup.BrokenSettingsMovedTo = *moved;
    if (SettingsExist()) {
        LoadSettings(startup.Settings, installDir);
        startup.Path = TStartupPath::Configured;
    } else {
        ResetSettings(startup.Settings);
        startup.Path = TStartupPath::FirstRun;
    }
    return startup;
}
