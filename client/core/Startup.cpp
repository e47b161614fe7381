#include "client/core/Startup.h"

#include "platform/InstanceLock.h"

TStartup BeginStartup(const std::string &installDir, const platform::TDataProtection &protection)
{
    TStartup startup;
    if (platform::AcquireInstanceLock("BalvixClient", &startup.LockError) == platform::LockResult::AlreadyHeld)
        return startup;
    std::optional<std::string> brokenMovedTo;
    const bool stored = LoadStartupSettings(startup.Settings, installDir, brokenMovedTo, protection);
    if (startup.Settings.PasswordUnreadable)
        startup.PasswordKeyPlace = protection.Keys().Place();
    startup.BrokenSettingsMovedTo = brokenMovedTo.value_or("");
    startup.Path = stored ? TStartupPath::Configured : TStartupPath::FirstRun;
    return startup;
}
