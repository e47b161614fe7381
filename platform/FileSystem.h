#pragma once
// Small file-system helpers: listing a folder by pattern, creating a folder,
// removing a file, reading a small file whole, asking whether a folder takes
// new files.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Names of the entries of dir that match the shell pattern (fnmatch, names
// beginning with a dot included), in the order the file system lists them.
// A missing or unreadable folder gives an empty list.
std::vector<std::string> ListMatchingEntries(const std::filesystem::path &dir, const std::string &pattern);

// Creates dir (0755 before the umask) when it does not exist. Throws
// std::system_error when it cannot be created, or something else is there.
void CreateDirectoryIfMissing(const std::filesystem::path &dir);

// Removes a file or an empty folder; true when nothing is there afterwards.
bool RemoveFile(const std::filesystem::path &file) noexcept;

// The whole content of a regular file, or nullopt when it is missing,
// unreadable, not a regular file, or longer than limit bytes.
std::optional<std::string> ReadSmallFile(const std::filesystem::path &file, std::size_t limit);

// True when the running process may create and replace files in dir (its
// effective user and groups, the folder's permissions and a read-only mount
// all count); false when it may not or dir is not a folder.
bool IsWritableDirectory(const std::filesystem::path &dir) noexcept;

} // namespace platform
