/*
 * Keeps the launcher's flags and its release-list record as values under one hive key. Plain reads
 * go through ReadExisting, which creates nothing and turns a hive failure into a missing value;
 * writes go through WriteAppValue, which creates the key and lets HiveError reach the caller.
 * ReadDownloadFlag stands apart: it opens the hive in creating mode and can throw. No state is
 * kept here between calls.
 */
#include "launcher/LauncherValues.h"

#include "common/SharedNames.h"
#include "launcher/UpdateText.h"
#include "platform/Hive.h"

#include <optional>

namespace {

constexpr std::string_view kAppKey = shared::kSettingsKey;
constexpr std::string_view kAutoupdate = "Autoupdate";
constexpr std::string_view kDownloadFlag = "SuccesNewDownload";
constexpr std::string_view kVersion = "Version";
constexpr std::string_view kInstalledList = "UpdateListInstalled";
// A value of its own, so that a launcher that knows only the values above
// reads a release still being installed as not installed, and installs it.
constexpr std::string_view kInstallingList = "UpdateListInstalling";
constexpr std::string_view kSeenList = "UpdateListSeen";
constexpr std::string_view kLastGoodCheck = "UpdateListChecked";

// A value of the application key, read without creating anything. Read
// failures count as a missing value.
std::optional<platform::RegValue> ReadExisting(std::string_view name)
{
    try {
        const auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
        if (!hive || !hive->KeyExists(kAppKey))
            return std::nullopt;
        return hive->ReadValue(kAppKey, name);
    } catch (const platform::HiveError &) {
        return std::nullopt;
    }
}

bool IsNonZeroDword(const std::optional<platform::RegValue> &value)
{
    if (!value)
        return false;
    // A value that does not decode to a number counts as zero, so the flag reads as off.
    const auto number = platform::DecodeDword(*value);
    return number && *number != 0;
}

void WriteAppValue(std::string_view name, uint32_t type, const std::string &data)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, name, type, data);
}

void WriteDownloadFlag(uint32_t flag)
{
    WriteAppValue(kDownloadFlag, platform::REG_DWORD, platform::EncodeDword(flag));
}

std::string ReadText(std::string_view name)
{
    const auto value = ReadExisting(name);
    // A value of another type gives the same empty text as a missing one; callers cannot tell them
    // apart.
    return value && value->type == platform::REG_SZ ? value->data : std::string();
}

} // namespace

bool ReadAutoupdate()
{
    return IsNonZeroDword(ReadExisting(kAutoupdate));
}

bool ReadDownloadFlag()
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    const auto flag = hive->ReadValue(kAppKey, kDownloadFlag);
    if (!flag) {
        // Stores the 0 it reports, so the next call finds a value.
        hive->WriteValue(kAppKey, kDownloadFlag, platform::REG_DWORD, platform::EncodeDword(0));
        return false;
    }
    return IsNonZeroDword(flag);
}

void SetDownloadFlag()
{
    WriteDownloadFlag(1);
}

void ClearDownloadFlag()
{
    WriteDownloadFlag(0);
}

std::string ReadInstalledVersion()
{
    return ReadText(kVersion);
}

TListRecord ReadListRecord()
{
    // The braces fill TListRecord in its declared order, which puts Installing last, after the
    // time. Empty or unparsable time text leaves LastGoodCheck without a value.
    return {ReadText(kInstalledList), ReadText(kSeenList), ParseIsoUtcTime(ReadText(kLastGoodCheck)),
            ReadText(kInstallingList)};
}

void WriteInstalledList(const std::string &version)
{
    WriteAppValue(kInstalledList, platform::REG_SZ, version);
}

void WriteInstallingList(const std::string &version)
{
    WriteAppValue(kInstallingList, platform::REG_SZ, version);
}

void WriteSeenList(const std::string &version)
{
    WriteAppValue(kSeenList, platform::REG_SZ, version);
}

void WriteLastGoodCheck(std::chrono::sys_seconds time)
{
    // Stored as text that ReadListRecord parses back, so IsoUtcTime and ParseIsoUtcTime must keep
    // to one format.
    WriteAppValue(kLastGoodCheck, platform::REG_SZ, IsoUtcTime(time));
}
