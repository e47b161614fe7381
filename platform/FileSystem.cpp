/*
 * Wraps POSIX calls for listing, creating, removing, reading and probing files. A failing system
 * call shows in the return value (an empty list, false or nullopt), except in
 * CreateDirectoryIfMissing, which throws. ReadSmallFile is ReadFilePieces with a sink that
 * collects the pieces, so both share the regular-file check and the size limit.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

std::vector<std::string> ListMatchingEntries(const fs::path &dir, const std::string &pattern)
{
    std::vector<std::string> names;
    DIR *listing = opendir(dir.c_str());
    if (!listing)
        return names;
    while (const dirent *entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0)
            names.emplace_back(name);
    }
    closedir(listing);
    return names;
}

void CreateDirectoryIfMissing(const fs::path &dir)
{
    if (mkdir(dir.c_str(), 0755) == 0)
        return;
    // Kept here because the stat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    // mkdir reports EEXIST for whatever holds the name. stat follows links, so a link to a folder
    // is accepted as one.
    if (error == EEXIST && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(),
                            "cannot create the folder " + dir.string());
}

bool RemoveFile(const fs::path &file) noexcept
{
    return std::remove(file.c_str()) == 0 || errno == ENOENT;
}

bool ReadFilePieces(const fs::path &file, std::uint64_t limit, const ByteSink &sink)
{
    // O_NONBLOCK: a FIFO planted at the path never blocks the open.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    // Closed however the sink ends, a throw included.
    const std::unique_ptr<const int, void (*)(const int *)> closer(&fd, [](const int *open) { close(*open); });
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the answer concerns the very file that
    // is read.
    bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::uint64_t total = 0;
    std::vector<char> buffer(whole ? kPieceSize : 0);
    while (whole) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // total never exceeds limit, so the subtraction cannot wrap. With limit 10 and total 8, a
        // piece of 2 bytes passes, while one of 3 ends the read before sink sees it.
        if (got < 0 || static_cast<std::uint64_t>(got) > limit - total) {
            whole = false;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        sink(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    return whole;
}

std::optional<std::string> ReadSmallFile(const fs::path &file, std::size_t limit)
{
    std::string content;
    // Pieces collected before a failure are dropped with content; the caller never gets a
    // truncated file.
    if (!ReadFilePieces(file, limit, [&](std::string_view piece) { content.append(piece); }))
        return std::nullopt;
    return content;
}

bool IsWritableDirectory(const fs::path &dir) noexcept
{
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Creating an entry needs write and search permission on the folder.
    return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace platform
