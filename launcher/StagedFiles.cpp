#include "launcher/StagedFiles.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "launcher/LauncherValues.h"
#include "launcher/UpdateClient.h"
#include "launcher/UpdateText.h"
#include "platform/FileInstall.h"
#include "platform/FileSystem.h"
#include "platform/Signature.h"

namespace {

constexpr std::string_view kStagedSuffix = ".update";
constexpr std::string_view kSignatureSuffix = ".minisig";
constexpr size_t kSmallFileLimit = 64 * 1024;

std::string_view WithoutSuffix(std::string_view name, std::string_view suffix)
{
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

// What every staged file is checked against during one installation.
struct TTrust {
    std::vector<platform::MinisignKey> Keys;
    std::string InstalledVersion;
};

// The trusted comment when the signature vouches for bytes as a newer target.
std::optional<TTrustedComment> TrustedRelease(std::string_view bytes, const std::string &signatureFile,
                                              std::string_view target, const TTrust &trust)
{
    const auto signature = platform::ReadSmallFile(signatureFile, kSmallFileLimit);
    if (!signature)
        return std::nullopt;
    const auto text = platform::VerifyMinisign(bytes, *signature, trust.Keys);
    const auto comment = text ? ParseTrustedComment(*text) : std::nullopt;
    if (!comment || comment->File != target || !IsNewerThanInstalled(comment->Version, trust.InstalledVersion))
        return std::nullopt;
    return comment;
}

void InstallIfTrusted(const std::string &staged, const std::string &signatureFile, const std::string &target,
                      const std::string &exeDir, const TTrust &trust)
{
    try {
        const platform::MappedFile file(staged);
        if (const auto release = TrustedRelease(file.Bytes(), signatureFile, target, trust)) {
            const auto mode = release->Mode ? std::optional<mode_t>(*release->Mode) : std::nullopt;
            platform::InstallFile(file.Bytes(), exeDir + target, mode);
        }
    } catch (const std::system_error &) {
        // Unreadable or not installable: deleted below all the same.
    }
}

} // namespace

void FindStagedFiles(std::vector<std::string> &L, const std::string &D, const std::string &pattern)
{
    L.clear();
    for (const auto &name : platform::ListMatchingEntries(D, pattern))
        L.push_back(D + name);
}

void ApplyStagedFiles(const std::string &exeDir)
{
    const std::string dir = StagingDir(exeDir);
    std::vector<std::string> staged;
    FindStagedFiles(staged, dir, "*" + std::string(kStagedSuffix));
    if (staged.empty())
        return;

    TTrust trust;
    trust.Keys =
        platform::ParseMinisignKeys(platform::ReadSmallFile(exeDir + "update.pub", kSmallFileLimit).value_or(""));
    trust.InstalledVersion = ReadInstalledVersion();
    platform::RemoveLeftoverTemporaries(exeDir);

    std::vector<std::string> names;
    for (const auto &path : staged)
        names.push_back(std::filesystem::path(path).filename().string());
    const auto isStaged = [&](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    for (const auto &name : names) {
        const std::string target(WithoutSuffix(name, kStagedSuffix));
        // A signature is consumed together with the file it signs.
        if (target.ends_with(kSignatureSuffix) &&
            isStaged(std::string(WithoutSuffix(target, kSignatureSuffix)) + std::string(kStagedSuffix)))
            continue;
        const std::string signatureFile = dir + target + std::string(kSignatureSuffix) + std::string(kStagedSuffix);
        if (IsPlainFileName(target))
            InstallIfTrusted(dir + name, signatureFile, target, exeDir, trust);
        platform::RemoveFile(dir + name);
        platform::RemoveFile(signatureFile);
    }
}
