/*
 * Runs one update pass against the repository: it empties the staging directory, fetches the
 * version file, the list and its signature, verifies them, updates the launcher's record and then
 * stages and checks the files of a new release. A step that fails ends the pass with its outcome
 * and reason, while a failed write throws. One TUpdateParams goes through all requests, so they
 * share a single deadline. The staged list is written last, and since the installer looks for it
 * first, a pass cut short earlier leaves nothing that would be installed.
 */
#include "launcher/UpdateClient.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "launcher/LauncherValues.h"
#include "launcher/Release.h"
#include "launcher/UpdateText.h"
#include "platform/FileInstall.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace {

constexpr std::string_view kVersionFile = "bvx.vers";
constexpr std::string_view kStagedSuffix = ".update";

platform::HttpRequest MakeRequest(const TUpdateParams &params, std::string_view name, std::uint64_t maxBody)
{
    platform::HttpRequest request;
    request.url = ResourceAddress(ReadRepository(params.ExeDir), name);
    request.method = "POST";
    request.body = std::nullopt; // no body, so neither Content-Type nor Content-Length
    request.dataWait = params.DataWait;
    request.maxBody = maxBody;
    // A point in time, not a duration: a request begun 29 minutes into a 30-minute pass has one
    // minute left.
    request.deadline = params.Deadline;
    request.caFile = params.CaFile;
    return request;
}

bool Succeeded(const platform::HttpResult &result)
{
    // Both are needed: an error page can arrive whole, and a 200 answer can break off.
    return result.complete && result.status == 200;
}

// The body of a small text resource, or nullopt when the request failed.
std::optional<std::string> FetchText(const TUpdateParams &params, std::string_view name)
{
    std::string body;
    const auto result =
        platform::PerformHttp(MakeRequest(params, name, kReleaseTextLimit), [&](std::string_view bytes) {
            body.append(bytes);
            return true;
        });
    if (!Succeeded(result))
        return std::nullopt;
    return body;
}

} // namespace

std::string StagingDir(const std::string &exeDir)
{
    return exeDir + "update/";
}

std::string ReadRepository(const std::string &exeDir)
{
    return platform::ReadIniString(exeDir + "unchanged.ini", "update", "repository", "");
}

namespace {

// Fetches name into the staging directory as name + ".update" with a body of
// at most limit bytes, straight to disk: the size stored, or nullopt when the
// request failed, and then nothing of it is left. Throws std::system_error
// when the file cannot be stored.
std::optional<std::uint64_t> StageFile(const std::string &name, const TUpdateParams &params, std::uint64_t limit)
{
    if (!IsPlainFileName(name)) // only such names stay inside the staging directory
        return std::nullopt;
    // The bytes gather in a temporary file until Commit, so the returns and the throw before it
    // leave no ".update" file under this name.
    platform::AtomicFileWriter staged(StagingDir(params.ExeDir) + name + std::string(kStagedSuffix));
    std::optional<std::system_error> storeError;
    std::uint64_t size = 0;
    const auto result = platform::PerformHttp(MakeRequest(params, name, limit), [&](std::string_view bytes) {
        try {
            staged.Write(bytes);
            size += bytes.size();
            return true;
        } catch (const std::system_error &error) {
            // Kept and thrown after PerformHttp returns, so that the exception does not have to
            // pass through the HTTP code; false ends the transfer.
            storeError = error;
            return false;
        }
    });
    // Tested before the result, since a transfer stopped by a full disk would otherwise pass for a
    // failed request.
    if (storeError)
        throw *storeError;
    if (!Succeeded(result))
        return std::nullopt;
    staged.Commit();
    return size;
}

// Fetches every name in order, the whole set within MaxStagedSize. True when
// all of them arrived; after the first that did not, or once the deadline has
// passed, nothing more is asked.
bool StageNames(const std::vector<std::string> &names, const TUpdateParams &params)
{
    std::uint64_t left = params.MaxStagedSize;
    for (const auto &name : names) {
        if (std::chrono::steady_clock::now() >= params.Deadline)
            return false;
        // With the default limits of 256 MiB a file and 512 MiB together, two files of 200 MiB
        // leave 112 MiB as the limit for the third. No body exceeds left, so the subtraction below
        // cannot wrap.
        const auto size = StageFile(name, params, std::min(params.MaxFileSize, left));
        if (!size)
            return false;
        left -= *size;
    }
    return true;
}

// The reason when a staged file of list is missing or not signed for its version.
std::optional<std::string> UnsignedStagedFile(const TReleaseList &list, const TUpdateParams &params,
                                              const std::vector<platform::MinisignKey> &keys)
{
    const std::string dir = StagingDir(params.ExeDir);
    for (const auto &file : list.Files) {
        const auto read = [&](const platform::ByteSink &sink) {
            return platform::ReadFilePieces(dir + file + std::string(kStagedSuffix), params.MaxFileSize, sink);
        };
        // The signature was itself a listed name: for file F it is F.minisig, staged as
        // F.minisig.update.
        const auto signature =
            platform::ReadSmallFile(dir + file + ".minisig" + std::string(kStagedSuffix), kReleaseTextLimit);
        if (!signature || !VerifyReleaseFile(read, *signature, file, list.Version, keys))
            return file + " is not signed for release " + list.Version;
    }
    return std::nullopt;
}

} // namespace

void ClearStaging(const std::string &exeDir)
{
    const std::string dir = StagingDir(exeDir);
    for (const auto &name : platform::ListMatchingEntries(dir, "*" + std::string(kStagedSuffix)))
        platform::RemoveFile(dir + name);
    // The list and its signature do not end in ".update", so the pattern above misses them.
    platform::RemoveFile(dir + std::string(kListFile));
    platform::RemoveFile(dir + std::string(kListSignatureFile));
    platform::RemoveLeftoverTemporaries(dir);
}

TCheckResult CheckAndStageRelease(const TUpdateParams &params)
{
    // Done before the first request, so a pass without an answer also leaves nothing staged. The
    // set of an unfinished installation goes too; IsNewRelease still accepts that version, so it
    // is fetched again.
    ClearStaging(params.ExeDir);
    const auto versionFile = FetchText(params, kVersionFile);
    if (!versionFile)
        return {TCheckOutcome::NoAnswer, "the repository gave no version file"};
    std::string_view rest = *versionFile;
    const auto version = TakeLine(rest);
    if (!version)
        return {TCheckOutcome::Refused, "the version file is empty"};
    const auto list = FetchText(params, kListFile);
    // Asked for only when the list arrived, so a signature in hand means that list is set as well.
    const auto signature = list ? FetchText(params, kListSignatureFile) : std::nullopt;
    if (!signature)
        return {TCheckOutcome::NoAnswer, "the repository gave no release list or no signature of it"};

    const auto keys = TrustedKeys(params.ExeDir);
    std::string why;
    const auto release = VerifyReleaseList(*list, *signature, keys, &why);
    if (!release)
        return {TCheckOutcome::Refused, why};
    // The version file carries no signature: it must agree with the signed list, and from here on
    // only the list's version is used.
    if (release->Version != *version)
        return {TCheckOutcome::Refused, "the release list is signed for " + release->Version +
                                            ", the version file names " + std::string(*version)};
    const TListRecord record = ReadListRecord();
    if (auto refusal = ListRefusal(*release, record, TListClock{params.Now, params.MaxListLife}); !refusal.empty())
        return {TCheckOutcome::Refused, refusal};

    // An older list was refused above, so this skips just the rewrite of an equal version. The
    // record read before stays good for IsNewRelease, which does not look at Seen.
    if (IsOrdinalGreater(release->Version, record.Seen))
        WriteSeenList(release->Version);
    // Counts the check, not the download: it is written even when staging fails below.
    WriteLastGoodCheck(params.Now);
    if (!IsNewRelease(release->Version, record, ReadInstalledVersion()))
        return {TCheckOutcome::UpToDate, {}};

    const std::string dir = StagingDir(params.ExeDir);
    platform::CreateDirectoryIfMissing(dir);
    std::optional<std::string> failure;
    // Signatures are checked only once every name has arrived.
    if (!StageNames(release->Names, params))
        failure = "not every file of release " + release->Version + " arrived whole";
    else
        failure = UnsignedStagedFile(*release, params, keys);
    if (failure) {
        ClearStaging(params.ExeDir);
        return {TCheckOutcome::NotStaged, *failure};
    }
    // The signature goes first: the installer takes a missing list as nothing staged, but would
    // refuse a list without its signature.
    platform::InstallFile(*signature, dir + std::string(kListSignatureFile), 0644);
    platform::InstallFile(*list, dir + std::string(kListFile), 0644);
    return {TCheckOutcome::Staged, {}};
}
