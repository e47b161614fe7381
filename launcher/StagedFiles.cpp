#include "launcher/StagedFiles.h"

#include <memory>
#include <optional>
#include <system_error>

#include "launcher/LauncherValues.h"
#include "launcher/Release.h"
#include "launcher/UpdateClient.h"
#include "platform/FileInstall.h"
#include "platform/FileSystem.h"
#include "platform/Hive.h"

namespace {

constexpr std::string_view kStagedSuffix = ".update";

using TCopies = std::vector<std::unique_ptr<platform::AtomicFileWriter>>;

// The staged release when its list is signed and it is one to install now;
// otherwise nullopt, and *why says why (empty: no list is staged).
std::optional<TReleaseList> ReleaseToInstall(const std::string &exeDir, const std::vector<platform::MinisignKey> &keys,
                                             std::string *why)
{
    const std::string dir = StagingDir(exeDir);
    const auto list = platform::ReadSmallFile(dir + std::string(kListFile), kReleaseTextLimit);
    const auto listSignature = platform::ReadSmallFile(dir + std::string(kListSignatureFile), kReleaseTextLimit);
    if (!list)
        return std::nullopt;
    if (!listSignature) {
        *why = "the staged release list has no signature";
        return std::nullopt;
    }
    auto release = VerifyReleaseList(*list, *listSignature, keys, why);
    if (!release)
        return std::nullopt;
    const TListRecord record = ReadListRecord();
    // Expiry was checked when the list was staged; installing it later is no rollback.
    *why = ListRefusal(*release, record, std::nullopt);
    if (!why->empty())
        return std::nullopt;
    if (!IsNewRelease(release->Version, record, ReadInstalledVersion())) {
        *why = "release " + release->Version + " is not newer than what is installed";
        return std::nullopt;
    }
    return release;
}

// The staged file name of release, copied into a temporary file beside its
// target, checked there against its staged signature and flushed with its
// mode; nullptr when it is missing, too long or not signed for the release.
// Throws std::system_error when the copy cannot be written.
std::unique_ptr<platform::AtomicFileWriter> CheckedCopy(const std::string &exeDir, const std::string &name,
                                                        const TReleaseList &release,
                                                        const std::vector<platform::MinisignKey> &keys,
                                                        std::uint64_t maxFileSize)
{
    const std::string staged = StagingDir(exeDir) + name;
    const auto signature = platform::ReadSmallFile(staged + ".minisig" + std::string(kStagedSuffix), kReleaseTextLimit);
    if (!signature)
        return nullptr;
    const std::string target = exeDir + name;
    auto copy = std::make_unique<platform::AtomicFileWriter>(target);
    if (!platform::ReadFilePieces(staged + std::string(kStagedSuffix), maxFileSize,
                                  [&](std::string_view piece) { copy->Write(piece); }))
        return nullptr;
    const auto comment = VerifyReleaseFile(
        [&](const platform::ByteSink &sink) {
            copy->ReadBack(sink);
            return true;
        },
        *signature, name, release.Version, keys);
    if (!comment)
        return nullptr;
    copy->SetMode(comment->Mode ? static_cast<mode_t>(*comment->Mode) : platform::ModeToKeep(target));
    copy->Seal();
    return copy;
}

void Tell(const TInstallHook &hook, TInstallStep step, const std::string &file)
{
    if (hook)
        hook(step, file);
}

// Renames every copy over its target, in list order. A copy that cannot be
// renamed leaves its target as it was; the rest go on.
std::string RenameAll(const TCopies &copies, const TReleaseList &release, const TInstallHook &hook)
{
    std::string failed;
    for (size_t i = 0; i < copies.size(); ++i) {
        try {
            copies[i]->Rename();
            Tell(hook, TInstallStep::Renamed, release.Files[i]);
        } catch (const std::system_error &error) {
            failed += std::string(failed.empty() ? "" : "; ") + error.what();
        }
    }
    return failed;
}

// Forgets an installation begun in this pass that wrote nothing, so that a
// staged set refused leaves no unfinished release behind; one resumed from an
// earlier pass stays unfinished, since that pass may have renamed files.
void Forget(const TListRecord &before, const TReleaseList &release)
{
    if (before.Installing == release.Version && InstallUnfinished(before))
        return;
    try {
        WriteInstallingList(before.Installing);
    } catch (const platform::HiveError &) {
        // Left unfinished: the next check fetches the release again.
    }
}

TInstallResult Install(const std::string &exeDir, const TReleaseList &release,
                       const std::vector<platform::MinisignKey> &keys, std::uint64_t maxFileSize,
                       const TInstallHook &hook)
{
    const TListRecord before = ReadListRecord();
    try {
        WriteInstallingList(release.Version);
    } catch (const platform::HiveError &error) {
        // Unrecorded, a crash would leave no trace of it: not begun.
        return {TInstallOutcome::Refused, std::string("cannot record the installation: ") + error.what()};
    }
    Tell(hook, TInstallStep::Begun, {});
    platform::RemoveLeftoverTemporaries(exeDir);

    TCopies copies;
    try {
        for (const auto &name : release.Files) {
            copies.push_back(CheckedCopy(exeDir, name, release, keys, maxFileSize));
            if (!copies.back()) {
                Forget(before, release);
                return {TInstallOutcome::Refused, name + " is not signed for release " + release.Version};
            }
            Tell(hook, TInstallStep::TemporaryWritten, name);
        }
    } catch (const std::system_error &error) {
        return {TInstallOutcome::Unfinished, error.what()};
    }
    const std::string failed = RenameAll(copies, release, hook);
    try {
        WriteInstalledList(release.Version);
    } catch (const platform::HiveError &error) {
        return {TInstallOutcome::Unfinished, std::string("cannot record the installation: ") + error.what()};
    }
    Tell(hook, TInstallStep::Recorded, {});
    return {TInstallOutcome::Installed, failed.empty() ? "" : "not installed: " + failed};
}

} // namespace

TInstallResult ApplyStagedFiles(const std::string &exeDir, std::uint64_t maxFileSize, const TInstallHook &hook)
{
    const auto keys = TrustedKeys(exeDir);
    std::string why;
    const auto release = ReleaseToInstall(exeDir, keys, &why);
    const TInstallResult result =
        release ? Install(exeDir, *release, keys, maxFileSize, hook)
                : TInstallResult{why.empty() ? TInstallOutcome::NothingStaged : TInstallOutcome::Refused, why};
    if (result.Outcome != TInstallOutcome::Unfinished)
        ClearStaging(exeDir);
    return result;
}
