#include "launcher/LauncherStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "launcher/LauncherValues.h"
#include "launcher/Release.h"
#include "launcher/StagedFiles.h"
#include "launcher/UpdateClient.h"
#include "launcher/UpdateText.h"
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

// Installs what the last pass staged and marked ready when updates are
// allowed, and finishes a release whose installation was begun whatever they
// are now: the client must never start on a mix of two releases. Whatever
// fails here, the client is still started. A hive that cannot be used fails
// again when the flag is cleared, and is reported there.
void InstallWhenReady(const TLauncherParams &params, bool allowed, bool unfinished)
{
    try {
        if ((allowed && ReadDownloadFlag()) || unfinished) {
            const auto result = ApplyStagedFiles(params.ExeDir, params.MaxFileSize, params.InstallStep);
            if (!result.Detail.empty())
                Note(result.Detail);
        }
    } catch (const std::exception &error) {
        Note(std::string("nothing installed: ") + error.what());
    }
}

// True only the first time in this logon: the mark lies in the logon's
// runtime folder, which its end empties.
bool FirstNoticeOfLogon(const TLauncherParams &params)
{
    if (params.LogonDir.empty())
        return true;
    const std::string mark = params.LogonDir + "/" + kLauncherLockName + ".update-notice";
    const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno != EEXIST;
    close(fd);
    return true;
}

// Tells the subscriber once per logon when no good release list came for
// StaleAfter. The first pass that checks at all starts the count.
void TellWhenStale(const TLauncherParams &params, std::chrono::sys_seconds now)
{
    const auto lastGood = ReadListRecord().LastGoodCheck;
    // A good check "later" than now was made while the clock ran ahead: it
    // counts as now, else the notice would wait for that date to come.
    if (!lastGood || *lastGood > now) {
        WriteLastGoodCheck(now);
        return;
    }
    if (now - *lastGood < params.StaleAfter || !FirstNoticeOfLogon(params))
        return;
    const std::string text = StaleCheckText(*lastGood);
    Note("no valid release list since " + IsoUtcTime(*lastGood));
    if (params.ShowNotice)
        params.ShowNotice(text);
}

TLauncherEnd CheckAndDownload(const TLauncherParams &params)
{
    const auto now = params.Now();
    TUpdateParams update{params.ExeDir,        params.DataWait,
                         params.MaxFileSize,   std::chrono::steady_clock::now() + params.PassTime,
                         params.MaxStagedSize, now,
                         params.MaxListLife,   params.CaFile};
    try {
        const auto result = CheckAndStageRelease(update);
        if (!result.Detail.empty())
            Note(result.Detail);
        if (result.Outcome == TCheckOutcome::Staged)
            SetDownloadFlag();
        TellWhenStale(params, now);
    } catch (const std::system_error &error) {
        Report(params, error.what(), error.code().message());
        return TLauncherEnd::Failed;
    } catch (const platform::HiveError &error) {
        Report(params, std::string("cannot record the update: ") + error.what(), error.what());
        return TLauncherEnd::Failed;
    }
    return TLauncherEnd::Done;
}

// Updates are the launcher's business only in an installation of the user's
// own; the system-wide one is left to the package manager, whoever runs the
// launcher, root included, and a box about it would be one the user can do
// nothing about.
bool SelfUpdating(const TLauncherParams &params)
{
    if (IsSystemInstall(params.ExeDir, params.SystemInstallDir)) {
        Note(params.ExeDir + " is the system-wide installation: updates come through the package manager");
        return false;
    }
    if (!platform::IsWritableDirectory(params.ExeDir)) {
        Note(params.ExeDir + " is not writable: updates come through whoever installed it");
        return false;
    }
    return true;
}

} // namespace

bool IsSystemInstall(const std::string &exeDir, const std::string &systemDir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(fs::path(exeDir) / kSystemInstallMarker, error))
        return true;
    const auto here = fs::weakly_canonical(exeDir, error);
    const auto system = fs::weakly_canonical(systemDir, error);
    return !error && (here / "") == (system / "");
}

std::string StaleCheckText(std::chrono::sys_seconds lastGood)
{
    return "Не удаётся проверить обновления Balvix: последняя успешная проверка была " + RussianDate(lastGood) +
           ". Обратитесь в службу поддержки провайдера.";
}

TLauncherEnd RunLauncher(const TLauncherParams &params)
{
    std::string lockError;
    switch (platform::AcquireInstanceLock(kLauncherLockName, &lockError)) {
    case platform::LockResult::AlreadyHeld:
        return TLauncherEnd::AnotherRunning;
    case platform::LockResult::Failed:
        // Without the lock another pass may be installing or fetching: the
        // subscriber still gets the client, and nothing else is touched.
        Note("cannot take the instance lock, so nothing is installed or fetched: " + lockError);
        StartClient(params.ExeDir);
        return TLauncherEnd::Unlocked;
    case platform::LockResult::Acquired:
        break;
    }

    const bool allowed = ReadAutoupdate();
    const bool unfinished = InstallUnfinished(ReadListRecord());
    const bool selfUpdating = (allowed || unfinished) && SelfUpdating(params);
    if (selfUpdating)
        InstallWhenReady(params, allowed, unfinished);
    const bool autoupdate = allowed && selfUpdating;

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
