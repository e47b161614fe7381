#include "launcher/UpdateClient.h"

#include <optional>
#include <system_error>

#include "launcher/LauncherValues.h"
#include "launcher/UpdateText.h"
#include "platform/FileInstall.h"
#include "platform/IniFile.h"

namespace {

constexpr std::string_view kVersionFile = "bvx.vers";
constexpr std::string_view kFileList = "dwn.list";
constexpr std::string_view kStagedSuffix = ".update";
// The version file and the list are a few lines; an answer far beyond that
// is no version file or list, and is not held in memory.
constexpr std::uint64_t kTextResourceLimit = 1024 * 1024;

platform::HttpRequest MakeRequest(const TUpdateParams &params, std::string_view name, std::uint64_t maxBody)
{
    platform::HttpRequest request;
    request.url = ResourceAddress(ReadRepository(params.ExeDir), name);
    request.method = "POST";
    request.body = std::nullopt; // no body, so neither Content-Type nor Content-Length
    request.dataWait = params.DataWait;
    request.maxBody = maxBody;
    request.deadline = params.Deadline;
    return request;
}

bool Succeeded(const platform::HttpResult &result)
{
    return result.complete && result.status == 200;
}

// The body of a small text resource, or nullopt when the request failed.
std::optional<std::string> FetchText(const TUpdateParams &params, std::string_view name)
{
    std::string body;
    const auto result =
        platform::PerformHttp(MakeRequest(params, name, kTextResourceLimit), [&](std::string_view bytes) {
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

bool IsNewerVersion(const std::string &Server)
{
    return IsNewerThanInstalled(Server, ReadInstalledVersion());
}

bool CheckNewVersion(const TUpdateParams &params)
{
    const auto body = FetchText(params, kVersionFile);
    if (!body)
        return false;
    std::string_view rest = *body;
    const auto firstLine = TakeLine(rest);
    return firstLine && IsNewerVersion(std::string(*firstLine));
}

bool FetchFileList(std::vector<std::string> &List, const TUpdateParams &params)
{
    List.clear();
    const auto body = FetchText(params, kFileList);
    if (!body)
        return false;
    List = SplitLines(*body);
    return true;
}

bool DownloadFile(const std::string &N, const TUpdateParams &params)
{
    if (!IsPlainFileName(N))
        return false;
    platform::AtomicFileWriter staged(StagingDir(params.ExeDir) + N + std::string(kStagedSuffix));
    std::optional<std::system_error> storeError;
    const auto result = platform::PerformHttp(MakeRequest(params, N, params.MaxFileSize), [&](std::string_view bytes) {
        try {
            staged.Write(bytes);
            return true;
        } catch (const std::system_error &error) {
            storeError = error;
            return false;
        }
    });
    if (storeError)
        throw *storeError;
    if (!Succeeded(result))
        return false;
    staged.Commit();
    return true;
}

bool DownloadAll(const TUpdateParams &params)
{
    const auto list = FetchText(params, kFileList);
    if (!list)
        return false;
    // Read line by line, so that a list of many blank lines costs no more
    // than its text.
    std::vector<std::string> names;
    std::string_view rest = *list;
    while (const auto line = TakeLine(rest)) {
        if (IsBlankLine(*line))
            continue;
        if (!IsPlainFileName(*line))
            return false;
        names.emplace_back(*line);
    }
    platform::RemoveLeftoverTemporaries(StagingDir(params.ExeDir));
    bool all = true;
    for (const auto &name : names) {
        if (std::chrono::steady_clock::now() >= params.Deadline)
            return false;
        all = DownloadFile(name, params) && all;
    }
    return all;
}
