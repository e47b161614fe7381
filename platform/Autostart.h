#pragma once
// The user's XDG autostart entry: $XDG_CONFIG_HOME/autostart/<name>.desktop.
#include <filesystem>
#include <string>

namespace platform {

// entryName must be a plain file name (no '/', not "." or ".."), else
// std::invalid_argument.
std::filesystem::path AutostartEntryPath(const std::string &entryName);
// Writes (atomically, replacing) an entry that runs program at logon:
// Type=Application, Name=Balvix, Exec="<program>" with Desktop Entry quoting.
// Throws std::system_error when the file cannot be written, and
// std::invalid_argument when program is not a full path or holds a control
// character other than LF, CR and tab (a .desktop file cannot express it).
void WriteAutostartEntry(const std::string &entryName, const std::filesystem::path &program);
// Removes that file only; a missing entry is no error. Throws
// std::system_error when an existing entry cannot be removed.
void RemoveAutostartEntry(const std::string &entryName);

} // namespace platform
