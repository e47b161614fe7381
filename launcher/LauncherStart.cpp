#include "launcher/LauncherStart.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "launcher/LauncherValues.h"
#include "launcher/StagedFiles.h"
#include "launcher/UpdateClient.h"
#include "platform/FileSystem.h"
#include "platform/Hive.h"
#include "platform/InstanceLock.h"
#include "platform/Spawn.h"

namespace {

void Note(const std::string &text)
{
    std::fprintf(stderr, "BvxLauncher: %s\n", text.c_str());
}

// detail goes to standard error, the system's text to the user.
void Report(const TLauncherParams &params, const std::string &detail, const std::string &systemText)
{
    Note(detail);
    if (params.ShowError)
        params.ShowError(systemText);
}

// The client is started whatever happened before; its outcome changes
// nothing in the pass.
void StartClient(const std::string &exeDir)
{
    try {
        platform::SpawnDetached(exeDir + kClientFileName);
    } catch (const std::system_error &error) {
        Note(error.what());
    }
}

// Whatever fails here, the client is still started. A hive that cannot be
// used fails again when the flag is cleared, and is reported there.
void InstallWhenReady(const TLauncherParams &params)
{
    try {
        if (ReadDownloadFlag())
            ApplyStagedFiles(params.ExeDir);
    } catch (const std::exception &error) {
        Note(std::string("nothing installed: ") + error.what());
    }
}

TLauncherEnd CheckAndDownload(const TLauncherParams &params)
{
    const TUpdateParams update{params.ExeDir, params.DataWait, params.MaxFileSize,
                               std::chrono::steady_clock::now() + params.PassTime};
    if (!CheckNewVersion(update))
        return TLauncherEnd::Done;
    try {
        platform::CreateDirectoryIfMissing(StagingDir(params.ExeDir));
        if (DownloadAll(update))
            SetDownloadFlag();
    } catch (const std::system_error &error) {
        Report(params, error.what(), error.code().message());
        return TLauncherEnd::Failed;
    } catch (const platform::HiveError &error) {
        Report(params, std::string("cannot mark the update ready: ") + error.what(), error.what());
        return TLauncherEnd::Failed;
    }
    return TLauncherEnd::Done;
}

// Updates are the launcher's business only where the user may replace the
// installed files; a system-wide installation is left to the package manager,
// and a box about it would be one the user can do nothing about.
bool SelfUpdating(const TLauncherParams &params)
{
    if (params.CanUpdateDir(params.ExeDir))
        return true;
    Note(params.ExeDir + " is not writable (a system-wide installation): updates come through the package manager");
    return false;
}

} // namespace

TLauncherEnd RunLauncher(const TLauncherParams &params)
{
    std::string lockError;
    switch (platform::AcquireInstanceLock(kLauncherLockName, &lockError)) {
    case platform::LockResult::AlreadyHeld:
        return TLauncherEnd::AnotherRunning;
    case platform::LockResult::Failed:
        // Without the lock the subscriber still gets the client.
        Note("cannot take the instance lock: " + lockError);
        break;
    case platform::LockResult::Acquired:
        break;
    }

    const bool autoupdate = ReadAutoupdate() && SelfUpdating(params);
    if (autoupdate)
        InstallWhenReady(params);

    StartClient(params.ExeDir);

    try {
        ClearDownloadFlag();
    } catch (const platform::HiveError &error) {
        Report(params, std::string("cannot clear the ready flag: ") + error.what(), error.what());
        return TLauncherEnd::Failed;
    }
    if (!autoupdate)
        return TLauncherEnd::Done;

    std::this_thread::sleep_for(params.CheckDelay);
    return CheckAndDownload(params);
}
