#pragma once
// The simulated library's folder: the state file "state", the call log
// "calls.log" and the lock file "lock". Every reader and writer holds an
// exclusive flock on "lock", which orders calls from threads and processes
// alike; the state is replaced by a rename, so a reader without the lock
// never sees half a file.
#include "pondial/sim/SimState.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pondial::sim {

// The folder named by PONDIAL_SIM_DIR, if the variable is set and not empty.
std::optional<std::filesystem::path> FolderFromEnvironment();

class LockedFolder {
public:
    // Creates the folder when needed and waits for its lock.
    explicit LockedFolder(std::filesystem::path folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    // False when the folder or its lock could not be had; error says why.
    bool ok() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }

    // A missing state file is the empty state.
    bool Read(State &state);
    bool Write(const State &state);
    bool AppendLog(const std::string &line);
    bool ReadLog(std::string &log);
    bool ClearLog();

private:
    bool Fail(const std::string &what);

    std::filesystem::path folder_;
    int fd_ = -1;
    std::string error_;
};

} // namespace pondial::sim
