#pragma once
// The first steps of the client's start-up, taken before the main window
// acts on them: the single-instance lock "BalvixClient", then the stored
// settings, or on a first run the defaults written out.
#include <functional>
#include <string>

#include "client/core/SettingsProc.h"

enum class TStartupPath {
    AnotherInstance, // another instance runs: this one touches nothing and ends
    Configured,      // settings are stored: they were loaded
    FirstRun,        // nothing stored yet: the defaults were written and loaded
};

struct TStartup {
    TStartupPath Path = TStartupPath::AnotherInstance;
    TSettings Settings;
    // Why the lock file could not be used; the program goes on without it.
    std::string LockError;
    // Where a damaged settings file was moved; empty when there was none.
    // The program then goes on as at a first run.
    std::string BrokenSettingsMovedTo;
    // Where the key of a stored password that cannot be read back was looked
    // for; empty unless Settings.PasswordUnreadable.
    std::string PasswordKeyPlace;
    // The password's key has not answered yet: whether the stored password
    // can be read is known only once it does (Settings.PasswordUnreadable is
    // set meanwhile), and a first run's defaults are written then.
    bool KeyPending = false;
};

// askKey (if any) runs once the lock is held, before the settings are read:
// it asks for the password's key and says whether the answer is still to
// come. Throws what the settings store throws when it cannot be reached.
TStartup BeginStartup(const std::string &installDir, const platform::TDataProtection &protection,
                      const std::function<bool()> &askKey = {});
