#include "launcher/LauncherValues.h"

#include "common/SharedNames.h"
#include "platform/Hive.h"

#include <optional>

namespace {

constexpr std::string_view kAppKey = shared::kSettingsKey;
constexpr std::string_view kAutoupdate = "Autoupdate";
constexpr std::string_view kDownloadFlag = "SuccesNewDownload";
constexpr std::string_view kVersion = "Version";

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
    const auto number = platform::DecodeDword(*value);
    return number && *number != 0;
}

void WriteDownloadFlag(uint32_t flag)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, kDownloadFlag, platform::REG_DWORD, platform::EncodeDword(flag));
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
    const auto version = ReadExisting(kVersion);
    return version && version->type == platform::REG_SZ ? version->data : std::string();
}
