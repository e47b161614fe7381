#pragma once
// Writing files so that a crash or a failure never leaves half a file under
// its real name: the bytes go into a temporary file beside the target, which
// is flushed and renamed over the target only when complete.
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "platform/FileSystem.h"

namespace platform {

// Temporary files are named this, followed by six random characters.
constexpr std::string_view kTemporaryPrefix = ".bvx-tmp-";

// A file written in pieces and put in place by Commit, or by Seal and Rename
// when several files are to change together. Dropped before it is renamed, it
// removes its temporary file and leaves the target as it was.
class AtomicFileWriter {
public:
    // Creates the temporary file (exclusively, mode 0600) in the folder of
    // target; it gets mode, its permission bits alone, when sealed. Throws
    // std::system_error when it cannot be created.
    explicit AtomicFileWriter(const std::filesystem::path &target, mode_t mode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Throws std::system_error (disk full, ...).
    void Write(std::string_view bytes);
    // Hands what the temporary file holds to sink, read from the disk in
    // pieces: what is checked there is what Rename puts in place. Before Seal
    // only; throws std::system_error.
    void ReadBack(const ByteSink &sink) const;
    // The mode Seal gives the file, instead of the one given at creation.
    void SetMode(mode_t mode);
    // Gives the file its mode, flushes it to disk and closes it. Throws
    // std::system_error; the temporary file is gone then.
    void Seal();
    // Renames the sealed file over the target. A symbolic link at the target
    // is replaced itself, never written through. Throws std::system_error;
    // the target is then untouched and the temporary file gone.
    void Rename();
    // Seal, then Rename.
    void Commit();

private:
    void Discard() noexcept;
    std::filesystem::path target_;
    std::filesystem::path temporary_; // empty once renamed or discarded
    mode_t mode_;
    int fd_ = -1;
};

// The permission bits of the file at target, which a file replacing it
// keeps; 0644 when there is none.
mode_t ModeToKeep(const std::filesystem::path &target) noexcept;

// Replaces target atomically with bytes. The file gets mode when one is
// given (its permission bits alone: setuid, setgid and sticky never pass);
// otherwise it keeps the permission bits of the file it replaces, and a new
// file gets 0644. Throws std::system_error; the target is then untouched.
void InstallFile(std::string_view bytes, const std::filesystem::path &target,
                 std::optional<mode_t> mode = std::nullopt);

// Removes temporary files that an interrupted writer left in dir. Only one
// writer may work in dir meanwhile.
void RemoveLeftoverTemporaries(const std::filesystem::path &dir) noexcept;

} // namespace platform
