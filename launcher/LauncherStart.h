#pragma once
// The launcher's whole run, one pass at logon: install what the last pass
// staged and marked ready (and finish an installation a crash cut short),
// start the client, and when updates are allowed wait, ask the repository for
// a newer version and stage its files for the next pass. Only a launcher that
// holds the lock installs or fetches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"
#include "launcher/StagedFiles.h"
#include "launcher/UpdateClient.h"
#include "platform/Http.h"
#include "platform/Paths.h"

// The launcher waits this long after starting the client, so that the
// desktop and the client settle before the update check.
constexpr std::chrono::milliseconds kUpdateCheckDelay{20000};

constexpr const char *kLauncherLockName = "BvxLauncher555";
constexpr const char *kClientFileName = "Balvix";

// The package's installation, which the package manager alone updates; the
// package also puts the marker file into it, so that a copy of it elsewhere
// is known too.
constexpr const char *kSystemInstallDir = "/usr/lib/balvix/";
constexpr const char *kSystemInstallMarker = "installed-by-package";

// After this long without a valid, unexpired release list the subscriber is
// told, once per logon, that updates cannot be checked.
constexpr std::chrono::hours kStaleCheckNotice{14 * 24};

// True when exeDir is systemDir (both resolved) or holds the marker file.
bool IsSystemInstall(const std::string &exeDir, const std::string &systemDir = kSystemInstallDir);

// What the subscriber is told when updates could not be checked since lastGood.
std::string StaleCheckText(std::chrono::sys_seconds lastGood);

struct TLauncherParams {
    std::string ExeDir = platform::ExecutableDir(); // the launcher's directory, ending in '/'
    std::chrono::milliseconds CheckDelay = kUpdateCheckDelay;
    std::chrono::milliseconds DataWait = platform::kDefaultDataWait;
    // Bounds of the update check's downloads: the longest listed file, and
    // the time the whole check may take from its start (after CheckDelay).
    std::uint64_t MaxFileSize = kDefaultMaxFileSize;
    std::uint64_t MaxStagedSize = kDefaultMaxStagedSize;
    std::chrono::milliseconds PassTime = kDefaultPassTime;
    std::chrono::seconds StaleAfter = kStaleCheckNotice;
    std::chrono::seconds MaxListLife = kDefaultMaxListLife;
    std::string CaFile; // an https repository's certificates; empty: the system's store
    std::string SystemInstallDir = kSystemInstallDir;
    // Where the mark of a notice shown in this logon is kept: the runtime
    // folder, which the logon's end empties. Empty: every pass may tell.
    std::string LogonDir = platform::RuntimeDir().string();
    std::function<std::chrono::sys_seconds()> Now = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    // Shows the system's error text to the user (a message box). The text
    // always goes to standard error as well, with what failed.
    std::function<void(const std::string &systemText)> ShowError;
    // Tells the subscriber something that is no error (a message box); the
    // text goes to standard error as well.
    std::function<void(const std::string &text)> ShowNotice;
    // Hears each step of an installation; only tests set it.
    TInstallHook InstallStep;
};

enum class TLauncherEnd {
    AnotherRunning, // another launcher of this user holds the lock: nothing done
    Done,           // the pass ended normally
    Failed,         // ended early after reporting an error
    Unlocked,       // the lock could not be taken at all: the client started, nothing else done
};

TLauncherEnd RunLauncher(const TLauncherParams &params = {});
