#include "launcher/StagedFiles.h"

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

struct TCheckedFile {
    std::string Name;
    std::string Bytes; // a private copy: what was checked is what is installed
    std::optional<mode_t> Mode;
};

// The staged release's files, read and checked, when the whole release passes.
std::optional<std::vector<TCheckedFile>> CheckedRelease(const std::string &exeDir, std::uint64_t maxFileSize)
{
    const std::string dir = StagingDir(exeDir);
    const auto list = platform::ReadSmallFile(dir + std::string(kListFile), kReleaseTextLimit);
    const auto listSignature = platform::ReadSmallFile(dir + std::string(kListSignatureFile), kReleaseTextLimit);
    if (!list || !listSignature)
        return std::nullopt;
    const auto keys = TrustedKeys(exeDir);
    const auto release = VerifyReleaseList(*list, *listSignature, keys, nullptr);
    const TListRecord record = ReadListRecord();
    // Expiry was checked when the list was staged; installing it later is no rollback.
    if (!release || !ListRefusal(*release, record, std::nullopt).empty() ||
        !IsNewRelease(release->Version, record, ReadInstalledVersion()))
        return std::nullopt;

    std::vector<TCheckedFile> files;
    for (const auto &name : release->Files) {
        auto bytes = platform::ReadSmallFile(dir + name + std::string(kStagedSuffix), maxFileSize);
        const auto signature =
            platform::ReadSmallFile(dir + name + ".minisig" + std::string(kStagedSuffix), kReleaseTextLimit);
        const auto comment =
            bytes && signature ? VerifyReleaseFile(*bytes, *signature, name, release->Version, keys) : std::nullopt;
        if (!comment)
            return std::nullopt;
        files.push_back(
            {name, std::move(*bytes), comment->Mode ? std::optional<mode_t>(*comment->Mode) : std::nullopt});
    }
    try {
        WriteInstalledList(release->Version);
    } catch (const platform::HiveError &) {
        return std::nullopt; // unrecorded, it could be rolled back: not installed
    }
    return files;
}

} // namespace

void FindStagedFiles(std::vector<std::string> &L, const std::string &D, const std::string &pattern)
{
    L.clear();
    for (const auto &name : platform::ListMatchingEntries(D, pattern))
        L.push_back(D + name);
}

void ApplyStagedFiles(const std::string &exeDir, std::uint64_t maxFileSize)
{
    if (const auto files = CheckedRelease(exeDir, maxFileSize)) {
        platform::RemoveLeftoverTemporaries(exeDir);
        for (const auto &file : *files) {
            try {
                platform::InstallFile(file.Bytes, exeDir + file.Name, file.Mode);
            } catch (const std::system_error &) {
                // Its target stays as it was; the rest of the release goes on.
            }
        }
    }
    ClearStaging(exeDir);
}
