#pragma once
// Installation of the release that an earlier pass staged in "update/". A
// release is installed only whole: the staged "dwn.list" must bear a valid
// signature of a key of "update.pub" in the staged "dwn.list.minisig", name a
// release V newer than the installed "Version" and than the release the
// launcher last installed, and not older than the newest list it saw; and
// every file F the list releases must be staged as F.update with
// F.minisig.update, a signature whose trusted comment is exactly
// "file:F version:V", optionally followed by " mode:MMMM".
//
// The release goes in as a set, across a crash at any point: "installing V"
// is recorded first; each file is copied into a temporary file beside its
// target and checked there, one file at a time, so that what was checked is
// what is installed; only when every copy passed are they renamed over their
// targets, and "installed V" is recorded last. The staged set stays until
// then, so a pass that finds V begun and not installed checks it again and
// finishes it. The installed file gets the named mode; without one it keeps
// the bits of the file it replaces (0644 when new). Signatures and the list
// are never installed.
#include <cstdint>
#include <functional>
#include <string>

#include "launcher/UpdateClient.h"
#include "platform/Paths.h"

// The points of an installation, in order, that a hook hears of (tests cut
// the installation there).
enum class TInstallStep {
    Begun,            // "installing V" recorded; nothing written yet
    TemporaryWritten, // a file's checked copy written and flushed beside its target
    Renamed,          // a file put in place
    Recorded,         // "installed V" recorded; the staged set not yet removed
};
using TInstallHook = std::function<void(TInstallStep step, const std::string &file)>;

enum class TInstallOutcome {
    NothingStaged, // no release list staged
    Refused,       // the staged set is no release to install: it was removed
    Installed,     // every file that could be renamed is in place, and V recorded
    Unfinished,    // begun, not finished (disk full, the hive refused): the staged set stays
};

struct TInstallResult {
    TInstallOutcome Outcome;
    std::string Detail; // why, for standard error
};

// Installs the staged release when all of it passes the check. A file whose
// rename fails (a folder at its place) leaves its target untouched; the others
// are still installed. Everything staged is deleted unless the result is
// Unfinished.
TInstallResult ApplyStagedFiles(const std::string &exeDir = platform::ExecutableDir(),
                                std::uint64_t maxFileSize = kDefaultMaxFileSize, const TInstallHook &hook = {});
