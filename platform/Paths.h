#pragma once
// Locations of the running program and of the user's folders.
#include <filesystem>
#include <string>

namespace platform {

// Full path of the running executable, from /proc/self/exe; still the same
// path after the file was replaced or removed while the program runs.
// Throws std::filesystem::filesystem_error when /proc/self/exe is unreadable.
std::filesystem::path ExecutablePath();
// Directory of the running executable with a trailing '/'.
std::string ExecutableDir();
// File name of the running executable, without directory.
std::string ExecutableFileName();

// The XDG variables count only when they hold an absolute path; otherwise
// they are treated as unset. HOME comes from the user database when unset;
// std::system_error when it is unknown there too.

// $XDG_CONFIG_HOME, or $HOME/.config when unset or empty.
std::filesystem::path ConfigHome();
// $XDG_DATA_HOME, or $HOME/.local/share when unset or empty.
std::filesystem::path DataHome();
// $XDG_STATE_HOME, or $HOME/.local/state when unset or empty.
std::filesystem::path StateHome();
// $XDG_RUNTIME_DIR when set and non-empty, else empty.
std::filesystem::path RuntimeDir();

} // namespace platform
