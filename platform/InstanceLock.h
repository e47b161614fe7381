#pragma once
// One instance per user: flock(LOCK_EX | LOCK_NB) on
// $XDG_RUNTIME_DIR/<name>.lock (/tmp/<name>-<uid>.lock without it), opened
// with O_NOFOLLOW, mode 0600. The descriptor stays open for the life of the
// process and is not inherited by programs it starts. Only a regular file
// owned by this user is locked; a symbolic link at the path is never followed.
#include <filesystem>
#include <string>

namespace platform {

enum class LockResult { Acquired, AlreadyHeld, Failed };

// std::invalid_argument when name is not a plain file name.
std::filesystem::path InstanceLockPath(const std::string &name);

// Takes the lock named name for the rest of the process's life.
// AlreadyHeld: another process holds it (a process asking again for a lock
// it holds gets Acquired). Failed: name is not a plain file name, or the lock
// file could not be opened or is not ours (the reason in *error when given).
LockResult AcquireInstanceLock(const std::string &name, std::string *error = nullptr);

} // namespace platform
