#pragma once
// The launcher's whole run, one pass at logon: install what the last pass
// staged and marked ready, start the client, and when updates are allowed
// wait, ask the repository for a newer version and stage its files for the
// next pass.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"
#include "launcher/UpdateClient.h"
#include "platform/Http.h"
#include "platform/Paths.h"

// The launcher waits this long after starting the client, so that the
// desktop and the client settle before the update check.
constexpr std::chrono::milliseconds kUpdateCheckDelay{20000};

constexpr const char *kLauncherLockName = "BvxLauncher555";
constexpr const char *kClientFileName = "Balvix";

struct TLauncherParams {
    std::string ExeDir = platform::ExecutableDir(); // the launcher's directory, ending in '/'
    std::chrono::milliseconds CheckDelay = kUpdateCheckDelay;
    std::chrono::milliseconds DataWait = platform::kDefaultDataWait;
    // Bounds of the update check's downloads: the longest listed file, and
    // the time the whole check may take from its start (after CheckDelay).
    std::uint64_t MaxFileSize = kDefaultMaxFileSize;
    std::chrono::milliseconds PassTime = kDefaultPassTime;
    // Shows the system's error text to the user (a message box). The text
    // always goes to standard error as well, with what failed.
    std::function<void(const std::string &systemText)> ShowError;
    // Whether the user may replace the files of ExeDir. A folder the user
    // cannot write is a system-wide installation, which the package manager
    // updates: the launcher then installs and fetches nothing.
    std::function<bool(const std::string &dir)> CanUpdateDir = [](const std::string &dir) {
        return platform::IsWritableDirectory(dir);
    };
};

enum class TLauncherEnd {
    AnotherRunning, // another launcher of this user holds the lock: nothing done
    Done,           // the pass ended normally
    Failed,         // ended early after reporting an error
};

TLauncherEnd RunLauncher(const TLauncherParams &params = {});
