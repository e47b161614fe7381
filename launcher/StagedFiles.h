#pragma once
// Installation of the release that an earlier pass staged in "update/". A
// release is installed only whole: the staged "dwn.list" must bear a valid
// signature of a key of "update.pub" in the staged "dwn.list.minisig", name a
// release V newer than the installed "Version" and than the release the
// launcher last installed, and not older than the newest list it saw; and
// every file F the list releases must be staged as F.update with
// F.minisig.update, a signature whose trusted comment is exactly
// "file:F version:V", optionally followed by " mode:MMMM". Each file is read
// once into memory of the launcher's own, and the bytes checked are the bytes
// installed. The installed file gets the named mode; without one it keeps the
// bits of the file it replaces (0644 when new). Everything staged is deleted
// either way; signatures and the list are never installed.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/UpdateClient.h"
#include "platform/Paths.h"

// Empties L, then adds D followed by the name of every entry of D that
// matches pattern, hidden entries included, in the order the file system
// lists them.
void FindStagedFiles(std::vector<std::string> &L, const std::string &D, const std::string &pattern);

// Installs the staged release when all of it passes the check, each file
// atomically, in list order; a file that cannot be installed leaves its target
// untouched and the others are still installed. A release installed is
// recorded as the launcher's installed release. Nothing is reported.
void ApplyStagedFiles(const std::string &exeDir = platform::ExecutableDir(),
                      std::uint64_t maxFileSize = kDefaultMaxFileSize);
