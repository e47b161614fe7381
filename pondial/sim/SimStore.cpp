/*
 * Keeps the simulated library's state and call log in one folder that several processes can share.
 * Constructing a LockedFolder creates the folder if needed and waits for an exclusive lock, which
 * lasts until the object is destroyed. A caller that changes the state must read and write it
 * through the same object, or another holder's change could fall in between. Failures leave their
 * reason in error_.
 */
#include "pondial/sim/SimStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace pondial::sim {
namespace {

std::string Because(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

constexpr const char *kStateFile = "state";
constexpr const char *kLogFile = "calls.log";
constexpr const char *kLockFile = "lock";

bool ReadWhole(const fs::path &file, std::string &text, bool &missing)
{
    std::ifstream in(file, std::ios::binary);
    // A file that does not exist counts as success with missing set, so a new folder reads as a
    // default state and an empty log.
    missing = !in && !fs::exists(file);
    if (!in)
        return missing;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// One write may take fewer bytes than asked, for example 60 of 100; the next then starts at byte
// 60.
bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<fs::path> FolderFromEnvironment()
{
    const char *folder = std::getenv("PONDIAL_SIM_DIR");
    if (!folder || !*folder)
        return std::nullopt;
    return fs::path(folder);
}

LockedFolder::LockedFolder(fs::path folder) : folder_(std::move(folder))
{
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        Fail("cannot create the folder " + folder_.string() + ": " + ec.message());
        return;
    }
    // The lock needs a file of its own: Write replaces the state file by rename, which would leave
    // a lock on the old file behind.
    const fs::path lock = folder_ / kLockFile;
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        Fail(Because("cannot open " + lock.string()));
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // The message is made before close can change errno, and fd_ is then reset so that the
            // destructor does not close it again.
            Fail(Because("cannot lock " + lock.string()));
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

LockedFolder::~LockedFolder()
{
    if (fd_ >= 0)
        ::close(fd_); // also releases the lock
}

bool LockedFolder::Fail(const std::string &what)
{
    error_ = what;
    return false;
}

bool LockedFolder::Read(State &state)
{
    std::string text;
    bool missing = false;
    if (!ReadWhole(folder_ / kStateFile, text, missing))
        return Fail(Because("cannot read " + (folder_ / kStateFile).string()));
    if (missing) {
        state = State();
        return true;
    }
    std::string why;
    if (!Parse(text, state, why)) {
        return Fail((folder_ / kStateFile).string() + ": " + why);
    }
    return true;
}

bool LockedFolder::Write(const State &state)
{
    const fs::path target = folder_ / kStateFile;
    const fs::path temporary = folder_ / "state.new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Fail(Because("cannot write " + temporary.string()));
    bool written = WriteAll(fd, Format(state));
    written = (::close(fd) == 0) && written;
    // The rename swaps a complete file in, so a failed write leaves the old state. The fixed
    // temporary name is enough because writers hold the lock.
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        Fail(Because("cannot write " + target.string()));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool LockedFolder::AppendLog(const std::string &line)
{
    const fs::path log = folder_ / kLogFile;
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Fail(Because("cannot write " + log.string()));
    bool written = WriteAll(fd, line + "\n");
    return (::close(fd) == 0 && written) || Fail(Because("cannot write " + log.string()));
}

bool LockedFolder::ReadLog(std::string &log)
{
    bool missing = false;
    log.clear();
    return ReadWhole(folder_ / kLogFile, log, missing) || Fail(Because("cannot read " + (folder_ / kLogFile).string()));
}

bool LockedFolder::ClearLog()
{
    std::error_code ec;
    // Removing a log that is not there sets no error, so clearing twice succeeds.
    fs::remove(folder_ / kLogFile, ec);
    return !ec || Fail("cannot remove " + (folder_ / kLogFile).string());
}

} // namespace pondial::sim
