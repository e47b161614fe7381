#pragma once
// Small file-system helpers: listing a folder by pattern, creating a folder,
// removing a file, reading a small file whole, asking whether a folder takes
// new files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Receives a file's bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;
// The size of the pieces a file is read in.
constexpr std::size_t kPieceSize = 64 * 1024;

// Hands the content of a regular file to sink in pieces; false when it is
// missing, unreadable, not a regular file, or longer than limit bytes (sink
// may have seen a part of it then). What sink throws passes on.
bool ReadFilePieces(const std::filesystem::path &file, std::uint64_t limit, const ByteSink &sink);

// The whole content of a regular file, or nullopt when it is missing,
// unreadable, not a regular file, or longer than limit bytes.
std::optional<std::string> ReadSmallFile(const std::filesystem::path &file, std::size_t limit);

// True when the running process may create and replace files in dir (its
// effective user and groups, the folder's permissions and a read-only mount
// all count); false when it may not or dir is not a folder.
bool IsWritableDirectory(const std::filesystem::path &dir) noexcept;

} // namespace platform
