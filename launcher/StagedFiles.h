#pragma once
// Installation of the files that an earlier pass staged in "update/". A
// staged F.update is installed over F in the launcher's directory only when
// F.minisig.update beside it is a minisign signature by a key of "update.pub"
// whose trusted comment is exactly "file:F version:V", optionally followed by
// " mode:0755", with V newer than the installed "Version". The installed file
// gets the named mode; without one it keeps the bits of the file it replaces
// (0644 when new). Both staged files are deleted either way; signatures are
// never installed.
#include <string>
#include <vector>

#include "platform/Paths.h"

// Empties L, then adds D followed by the name of every entry of D that
// matches pattern, hidden entries included, in the order the file system
// lists them.
void FindStagedFiles(std::vector<std::string> &L, const std::string &D, const std::string &pattern);

// Installs every staged file that passes the check, each one atomically, in
// listing order; a file that fails the check or cannot be installed leaves its
// target untouched. Nothing is reported.
void ApplyStagedFiles(const std::string &exeDir = platform::ExecutableDir());
