#pragma once
// The user's XDG autostart entry: $XDG_CONFIG_HOME/autostart/<name>.desktop.
#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path AutostartEntryPath(const std::string &entryName);
// Writes (atomically, replacing) an entry that runs program at logon:
// Type=Application, Name=Balvix, Exec="<program>" with Desktop Entry quoting.
// Throws std::system_error when the file cannot be written.
void WriteAutostartEntry(const std::string &entryName, const std::filesystem::path &program);
// Removes that file only; a missing entry is no error.
void RemoveAutostartEntry(const std::string &entryName);

} // namespace platform
