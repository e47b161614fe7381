#pragma once
// What makes a release trustworthy: a list signed by a key of "update.pub"
// whose trusted comment names its version and when it expires, never older
// than what the launcher installed or saw before, and files each signed for
// exactly that version.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/LauncherValues.h"
#include "launcher/UpdateText.h"
#include "platform/FileSystem.h"
#include "platform/Signature.h"

// The staged release list and its signature, kept in the staging directory
// beside the files they name (no ".update" ending, so no listed file meets them).
constexpr std::string_view kListFile = "dwn.list";
constexpr std::string_view kListSignatureFile = "dwn.list.minisig";
// A list or a signature far beyond a few lines is neither.
constexpr std::size_t kReleaseTextLimit = 1024 * 1024;

struct TReleaseList {
    std::string Version;
    std::chrono::sys_seconds Expires;
    std::vector<std::string> Names; // every listed name, in list order
    std::vector<std::string> Files; // the names that are released files, each with its signature listed
};

// The keys of ExeDir's "update.pub"; none when it is missing or holds none.
std::vector<platform::MinisignKey> TrustedKeys(const std::string &exeDir);

// The list when signature is a signature of its exact bytes under one of keys
// with a list comment, and its names are plain and form a release; otherwise
// nullopt and *why says what was wrong.
std::optional<TReleaseList> VerifyReleaseList(std::string_view list, std::string_view signature,
                                              const std::vector<platform::MinisignKey> &keys, std::string *why);

// The time a list is held against when it is fetched: it must not have
// expired at Now, nor expire more than MaxLife after it, so that neither a
// list signed for years nor a clock that ran ahead keeps a frozen repository
// trusted.
struct TListClock {
    std::chrono::sys_seconds Now;
    std::chrono::seconds MaxLife;
};

// Why a verified list must not be trusted: it is older than the release the
// launcher installed or than a list it saw, or (when clock is given) expired
// or expiring too far ahead. Empty when it may.
std::string ListRefusal(const TReleaseList &list, const TListRecord &record, std::optional<TListClock> clock);

// Whether the launcher began installing a release and has not finished it.
bool InstallUnfinished(const TListRecord &record);

// Whether version is a release to install: the one whose installation was
// begun and not finished, or one newer than the client's "Version" (empty:
// never) and than the release the launcher installed itself.
bool IsNewRelease(const std::string &version, const TListRecord &record, const std::string &clientVersion);

// Hands all of a file's bytes to a sink, piece by piece; false when they
// could not all be read.
using TFileReader = std::function<bool(const platform::ByteSink &)>;

// The file's trusted comment when signature vouches for the bytes read as
// exactly file of exactly version under one of keys; nullopt otherwise. The
// bytes are checked as they come; only a legacy signature holds them whole.
std::optional<TTrustedComment> VerifyReleaseFile(const TFileReader &read, std::string_view signature,
                                                 const std::string &file, const std::string &version,
                                                 const std::vector<platform::MinisignKey> &keys);
