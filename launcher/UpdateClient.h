#pragma once
// The launcher's link to the provider's update repository: whether it holds a
// newer release than the installed one, and fetching every listed file of it
// into the staging directory "update" beside the launcher. Every request is a
// bodiless HTTP/1.0 POST that succeeds only on status 200 with the whole body,
// and is bounded by the wait for data, by a longest body and by the deadline
// of the whole pass, so that no server can hold the launcher (and its
// instance lock) for ever or fill its memory. An https repository's
// certificate is checked against the system's store.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Http.h"
#include "platform/Paths.h"

// A listed file longer than this is no file of a release.
constexpr std::uint64_t kDefaultMaxFileSize = 256ull * 1024 * 1024;
// All the files staged for one release together.
constexpr std::uint64_t kDefaultMaxStagedSize = 512ull * 1024 * 1024;
// How long a whole pass of the update client (the version check, the list
// and every file) may take.
constexpr std::chrono::minutes kDefaultPassTime{30};
// A release list that expires further ahead than this after it is fetched is
// refused: the maker re-signs well within it.
constexpr std::chrono::days kDefaultMaxListLife{90};

// Where the update client works and how its requests are bounded. One value
// is one pass: its deadline counts from when it is made.
struct TUpdateParams {
    std::string ExeDir = platform::ExecutableDir(); // the launcher's directory, ending in '/'
    std::chrono::milliseconds DataWait = platform::kDefaultDataWait;
    std::uint64_t MaxFileSize = kDefaultMaxFileSize;
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::now() + kDefaultPassTime;
    std::uint64_t MaxStagedSize = kDefaultMaxStagedSize;
    // The time a release list's expiry is held against, and how far ahead of
    // it the list may expire.
    std::chrono::sys_seconds Now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::chrono::seconds MaxListLife = kDefaultMaxListLife;
    // The certificates an https repository is checked against: a PEM file,
    // or empty for the system's store.
    std::string CaFile{};
};

// ExeDir + "update/".
std::string StagingDir(const std::string &exeDir);

// "repository" of section "update" in ExeDir's "unchanged.ini"; the empty
// text when the file or the key is missing.
std::string ReadRepository(const std::string &exeDir = platform::ExecutableDir());

// How one pass's check ended.
enum class TCheckOutcome {
    NoAnswer,  // the version file, the list or its signature could not be fetched
    Refused,   // the repository's answer is no valid, unexpired, newest signed list
    UpToDate,  // a good list, and nothing newer to install
    Staged,    // a good list, and its whole release is staged for the next pass
    NotStaged, // a good list, but not all of its release could be staged: nothing is
};

struct TCheckResult {
    TCheckOutcome Outcome;
    std::string Detail; // why, for standard error
};

// Removes what an earlier pass staged: every "*.update" entry of the staging
// directory, the staged release list and its signature, and temporaries.
void ClearStaging(const std::string &exeDir);

// One pass's whole check. It starts by clearing the staging directory, then
// fetches "bvx.vers", "dwn.list" and "dwn.list.minisig". Only a list signed
// by a key of "update.pub" for the version that "bvx.vers" names, unexpired
// at params.Now, expiring at most MaxListLife after it, and not older than
// what the launcher installed or saw, counts: it is recorded as seen and as
// the last good check. When it names a release newer than both the client's
// "Version" and the launcher's own record, or the one whose installation was
// begun and not finished, every
// listed name is fetched (within MaxFileSize each and MaxStagedSize together)
// and every file checked against its signature for exactly that version; the
// list and its signature are staged last, so that a staged set always comes
// with the list it belongs to. Anything short of that removes what was staged.
// Throws std::system_error when the staging directory or a file cannot be
// written, and platform::HiveError when the record cannot be.
TCheckResult CheckAndStageRelease(const TUpdateParams &params = {});
