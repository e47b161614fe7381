/*
 * Decides which releases may be installed. VerifyReleaseList proves a list's exact bytes before
 * reading names from them, ListRefusal holds its version and expiry against the launcher's record,
 * and IsNewRelease tells whether installing it is due. VerifyReleaseFile then ties each file to
 * the version of that list. The checks write nothing and take keys and record as arguments, so
 * staging and installing apply the same rules.
 */
#include "launcher/Release.h"

#include "platform/FileSystem.h"

namespace {

constexpr std::size_t kKeyFileLimit = 64 * 1024;

} // namespace

std::vector<platform::MinisignKey> TrustedKeys(const std::string &exeDir)
{
    return platform::ParseMinisignKeys(platform::ReadSmallFile(exeDir + "update.pub", kKeyFileLimit).value_or(""));
}

std::optional<TReleaseList> VerifyReleaseList(std::string_view list, std::string_view signature,
                                              const std::vector<platform::MinisignKey> &keys, std::string *why)
{
    auto refuse = [why](const std::string &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const auto comment = platform::VerifyMinisign(list, signature, keys);
    if (!comment)
        return refuse("the release list bears no valid signature of a trusted key");
    const auto parsed = ParseListComment(*comment);
    if (!parsed)
        return refuse("the release list's signed comment is not \"list version:V expires:YYYY-MM-DDTHH:MM:SSZ\"");
    TReleaseList release{parsed->Version, parsed->Expires, {}, {}};
    std::string_view rest = list;
    while (const auto line = TakeLine(rest)) {
        if (IsBlankLine(*line))
            continue;
        // Names are later appended to the staging and launcher directories, so one name that is
        // not plain refuses the whole list.
        if (!IsPlainFileName(*line))
            return refuse("the release list names something that is not a plain file name");
        release.Names.emplace_back(*line);
    }
    auto files = ReleaseFiles(release.Names);
    if (!files)
        return refuse("the release list names a file without its signature");
    release.Files = std::move(*files);
    return release;
}

std::string ListRefusal(const TReleaseList &list, const TListRecord &record, std::optional<TListClock> clock)
{
    // Only a strictly older list is refused here; one signed again for the same version, say with
    // a later expiry, passes.
    if (IsOrdinalGreater(record.Installed, list.Version))
        return "release list " + list.Version + " is older than the installed release " + record.Installed;
    if (IsOrdinalGreater(record.Seen, list.Version))
        return "release list " + list.Version + " is older than the list " + record.Seen + " seen before";
    if (clock && clock->Now >= list.Expires)
        return "release list " + list.Version + " expired at " + IsoUtcTime(list.Expires);
    // Now is before Expires at this point, so the difference is positive. The message rounds down
    // to whole days: a limit of 36 hours reads as 1.
    if (clock && list.Expires - clock->Now > clock->MaxLife)
        return "release list " + list.Version + " expires at " + IsoUtcTime(list.Expires) + ", more than " +
               std::to_string(std::chrono::floor<std::chrono::days>(clock->MaxLife).count()) + " days ahead";
    return {};
}

std::optional<TTrustedComment> VerifyReleaseFile(const TFileReader &read, std::string_view signature,
                                                 const std::string &file, const std::string &version,
                                                 const std::vector<platform::MinisignKey> &keys)
{
    auto check = platform::MinisignCheck::Parse(signature);
    // A read that breaks off never reaches Verify, so a partial file is not judged.
    if (!check || !read([&](std::string_view piece) { check->Add(piece); }))
        return std::nullopt;
    const auto text = check->Verify(keys);
    auto comment = text ? ParseTrustedComment(*text) : std::nullopt;
    // A genuine signature is not enough: without this, a signed file could stand in for another or
    // for its own older version.
    if (!comment || comment->File != file || comment->Version != version)
        return std::nullopt;
    return comment;
}

bool InstallUnfinished(const TListRecord &record)
{
    return IsOrdinalGreater(record.Installing, record.Installed);
}

bool IsNewRelease(const std::string &version, const TListRecord &record, const std::string &clientVersion)
{
    // Comes first because a begun installation may already have renamed some files, whatever
    // clientVersion says.
    if (InstallUnfinished(record) && version == record.Installing)
        return true;
    return IsNewerThanInstalled(version, clientVersion) && IsOrdinalGreater(version, record.Installed);
}
