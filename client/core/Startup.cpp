/*
 * Takes the instance lock, asks for the password key and loads the settings, in that order, so a
 * second instance returns before it reads or moves any settings.
 */
#include "client/core/Startup.h"

#include "client/core/PasswordKey.h"
#include "platform/InstanceLock.h"

TStartup BeginStartup(const std::string &installDir, const platform::TDataProtection &protection,
                      const std::function<bool()> &askKey)
{
    TStartup startup;
    // Only a lock already held ends the start; other failures leave their text in LockError.
    if (platform::AcquireInstanceLock("BalvixClient", &startup.LockError) == platform::LockResult::AlreadyHeld)
        return startup;
    startup.KeyPending = askKey && askKey();
    std::optional<std::string> brokenMovedTo;
    bool stored = false;
    try {
        stored = LoadStartupSettings(startup.Settings, installDir, brokenMovedTo, protection);
    } catch (const KeyPendingError &) {
        // The defaults were to be written, protected: nothing was written
        // yet, and they are once the key answers.
        startup.Settings.PasswordUnreadable = true;
    }
    // While the key is pending, PasswordUnreadable is provisional, so no key place is reported
    // yet.
    if (startup.Settings.PasswordUnreadable && !startup.KeyPending)
        startup.PasswordKeyPlace = protection.Keys().Place();
    startup.BrokenSettingsMovedTo = brokenMovedTo.value_or("");
    startup.Path = stored ? TStartupPath::Configured : TStartupPath::FirstRun;
    return startup;
}
