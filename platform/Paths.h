#pragma once
// Locations of the running program and of the user's folders.
#include <filesystem>
#include <string>

namespace platform {

// Full path of the running executable, from /proc/self/exe.
std::filesystem::path ExecutablePath();
// Directory of the running executable with a trailing '/'.
std::string ExecutableDir();
// File name of the running executable, without directory.
std::string ExecutableFileName();

// $XDG_CONFIG_HOME, or $HOME/.config when unset or empty.
std::filesystem::path ConfigHome();
// $XDG_DATA_HOME, or $HOME/.local/share when unset or empty.
std::filesystem::path DataHome();
// $XDG_RUNTIME_DIR when set and non-empty, else empty.
std::filesystem::path RuntimeDir();

} // namespace platform
