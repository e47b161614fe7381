#pragma once
// Writing files so that a crash or a failure never leaves half a file under
// its real name: the bytes go into a temporary file beside the target, which
// is flushed and renamed over the target only when complete.
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Temporary files are named this, followed by six random characters.
constexpr std::string_view kTemporaryPrefix = ".bvx-tmp-";

// A file written in pieces and put in place by Commit. Dropped before Commit,
// it removes its temporary file and leaves the target as it was.
class AtomicFileWriter {
public:
    // Creates the temporary file in the folder of target; it gets mode when
    // committed. Throws std::system_error when it cannot be created.
    explicit AtomicFileWriter(const std::filesystem::path &target, mode_t mode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Throws std::system_error (disk full, ...).
    void Write(std::string_view bytes);
    // Flushes the file to disk and renames it over the target. A symbolic link
    // at the target is replaced itself, never written through. Throws
    // std::system_error; the target is then untouched.
    void Commit();

private:
    void Discard() noexcept;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    mode_t mode_;
    int fd_ = -1;
};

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
