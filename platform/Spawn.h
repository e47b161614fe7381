#pragma once
// Starting another program the way a desktop would: without a shell, in a
// session of its own, so that it outlives the program that started it.
#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace platform {

// Starts program with no arguments (argv[0] is its path) and the current
// environment and working directory. The new process gets default signal
// dispositions, an empty signal mask and none of our descriptors beyond
// standard input, output and error. Returns its process id; throws
// std::system_error when it cannot be started.
pid_t SpawnDetached(const std::filesystem::path &program);

// Runs job in a child process of our own and waits for it, so that whatever
// the job does to its process (a library that aborts, say) stays there.
// Returns the child's wait status, or -1 when no child could be made.
int RunInChildProcess(const std::function<int()> &job);

} // namespace platform
