#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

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
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(),
                            "cannot create the folder " + dir.string());
}

bool RemoveFile(const fs::path &file) noexcept
{
    return std::remove(file.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> ReadSmallFile(const fs::path &file, std::size_t limit)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || content->size() + static_cast<size_t>(got) > limit) {
                content.reset();
                break;
            }
            if (got == 0)
                break;
            content->append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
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
