/*
 * Replaces a file as a whole: the bytes fill a temporary neighbour, which is flushed and then
 * renamed over the target. AtomicFileWriter tracks its progress in two fields: an open descriptor
 * means the bytes can still be written or read back, a closed one with a temporary name left means
 * sealed, and neither means renamed or discarded. Write and ReadBack therefore come before Seal,
 * and Rename after it; out of order they throw EBADF. InstallFile runs the whole sequence for
 * bytes already in memory.
 */
#include "platform/FileInstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The temporary file must share the target's folder, since rename cannot cross file systems. A
// bare name such as "a.txt" has an empty parent, hence ".".
fs::path FolderOf(const fs::path &file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Makes a rename in dir last across a crash.
void SyncFolder(const fs::path &dir) noexcept
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool IsTemporaryName(std::string_view name)
{
    // The prefix has 9 characters, so only names of exactly 15 match.
    return name.size() == kTemporaryPrefix.size() + 6 && name.starts_with(kTemporaryPrefix);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const fs::path &target, mode_t mode) : target_(target), mode_(mode)
{
    // mkostemp creates the file exclusively (O_EXCL), readable and writable
    // by this user alone until Seal gives it its mode.
    std::string pattern = (FolderOf(target) / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    // mkostemp overwrites the six X in pattern, which holds the real name only after this call.
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        ThrowErrno(errno, "cannot create a temporary file for " + target.string());
    temporary_ = pattern;
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

void AtomicFileWriter::Discard() noexcept
{
    // Both fields are reset once released, so a second call, such as the destructor's after a
    // failed Seal, does nothing.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void AtomicFileWriter::Write(std::string_view bytes)
{
    if (fd_ < 0)
        ThrowErrno(EBADF, "cannot write " + target_.string());
    while (!bytes.empty()) {
        // write may take fewer bytes than offered: of 100 with 60 taken, the next round offers the
        // remaining 40.
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, "cannot write " + target_.string());
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void AtomicFileWriter::ReadBack(const ByteSink &sink) const
{
    if (fd_ < 0)
        ThrowErrno(EBADF, "cannot read back " + target_.string());
    std::vector<char> buffer(kPieceSize);
    off_t offset = 0;
    for (;;) {
        // pread leaves the descriptor's own position alone, so a later Write still appends.
        const ssize_t got = pread(fd_, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowErrno(errno, "cannot read back " + target_.string());
        if (got == 0)
            return;
        offset += got;
        sink(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
}

void AtomicFileWriter::SetMode(mode_t mode)
{
    mode_ = mode;
}

void AtomicFileWriter::Seal()
{
    if (fd_ < 0)
        ThrowErrno(EBADF, "cannot store " + target_.string());
    int error = 0;
    if (fchmod(fd_, mode_ & 0777) != 0 || fsync(fd_) != 0)
        error = errno;
    // Forgotten before close, so that Discard cannot close the same number again if close reports
    // an error.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && !error)
        error = errno;
    if (error) {
        Discard();
        ThrowErrno(error, "cannot store " + target_.string());
    }
}

void AtomicFileWriter::Rename()
{
    if (fd_ >= 0 || temporary_.empty())
        ThrowErrno(EBADF, "cannot store " + target_.string());
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        // Saved first, because close and unlink in Discard may change errno.
        const int error = errno;
        Discard();
        ThrowErrno(error, "cannot store " + target_.string());
    }
    temporary_.clear();
    SyncFolder(FolderOf(target_));
}

void AtomicFileWriter::Commit()
{
    Seal();
    Rename();
}

mode_t ModeToKeep(const fs::path &target) noexcept
{
    struct stat existing {};
    // stat follows a link, so a link at target yields the mode of the file it points to.
    return stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 0777) : 0644;
}

void InstallFile(std::string_view bytes, const fs::path &target, std::optional<mode_t> mode)
{
    AtomicFileWriter writer(target, mode ? *mode : ModeToKeep(target));
    writer.Write(bytes);
    writer.Commit();
}

void RemoveLeftoverTemporaries(const fs::path &dir) noexcept
{
    DIR *listing = opendir(dir.c_str());
    if (!listing)
        return;
    while (const dirent *entry = readdir(listing)) {
        if (IsTemporaryName(entry->d_name))
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

} // namespace platform
