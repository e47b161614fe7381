#include "platform/InstanceLock.h"

#include "platform/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Locks this process took, by lock file path. Their descriptors stay open
// until the process ends, which is what releases the locks.
struct HeldLocks {
    std::mutex mutex;
    std::map<std::string, int> byPath;
};

HeldLocks &Held()
{
    static HeldLocks held;
    return held;
}

void SetError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

std::string Reason(int error)
{
    return std::generic_category().message(error);
}

int FlockNow(int fd)
{
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

} // namespace

fs::path InstanceLockPath(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." ||
        name == "..")
        throw std::invalid_argument("instance lock name is not a plain file name: " + name);
    const fs::path runtime = RuntimeDir();
    if (!runtime.empty())
        return runtime / (name + ".lock");
    return fs::path("/tmp") / (name + "-" + std::to_string(getuid()) + ".lock");
}

LockResult AcquireInstanceLock(const std::string &name, std::string *error)
{
    fs::path path;
    try {
        path = InstanceLockPath(name);
    } catch (const std::invalid_argument &e) {
        SetError(error, e.what());
        return LockResult::Failed;
    }

    HeldLocks &held = Held();
    std::lock_guard guard(held.mutex);
    // A second request of this process for a lock it holds is granted: only
    // another process makes a lock "already held".
    if (held.byPath.count(path.native()))
        return LockResult::Acquired;

    // O_NOFOLLOW: a symbolic link planted at the path (in /tmp anyone can)
    // is refused, so we never create or lock a file somewhere else.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        SetError(error, "cannot open lock file " + path.string() + ": " +
                            (e == ELOOP ? std::string("it is a symbolic link") : Reason(e)));
        return LockResult::Failed;
    }
    // Another user's file at our path (possible in /tmp) could be held by
    // that user for ever: we lock only a regular file of our own.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        ::close(fd);
        SetError(error, "lock file " + path.string() + " is not a regular file of this user");
        return LockResult::Failed;
    }
    const int e = FlockNow(fd);
    if (e != 0) {
        ::close(fd);
        if (e == EWOULDBLOCK)
            return LockResult::AlreadyHeld;
        SetError(error, "cannot lock " + path.string() + ": " + Reason(e));
        return LockResult::Failed;
    }
    held.byPath.emplace(path.native(), fd);
    return LockResult::Acquired;
}

} // namespace platform
