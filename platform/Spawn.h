#pragma once
// Starting another program the way a desktop would: without a shell, in a
// session of its own, so that it outlives the program that started it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts program with no arguments (argv[0] is its path) and the current
// environment and working directory. The new process gets default signal
// dispositions, an empty signal mask and none of our descriptors beyond
// standard input, output and error. Returns its process id; throws
// std::system_error when it cannot be started.
pid_t SpawnDetached(const std::filesystem::path &program);

// Runs program with args after argv[0] and waits for it to end: standard
// input from /dev/null, standard error ours, its output read through a pipe,
// default signal dispositions, an empty signal mask and none of our other
// descriptors. Its standard output when it exited with status 0 having
// written at most longest bytes; nullopt otherwise (one that writes more is
// killed, not waited for). The output's buffer is reserved once and the read
// buffer wiped, so a secret in it leaves no stray copies. Throws
// std::system_error when it cannot be started.
std::optional<std::string> RunForOutput(const std::filesystem::path &program, const std::vector<std::string> &args,
                                        std::size_t longest);

// For a program started by another to do its part: it gets SIGTERM when the
// thread that started it ends. False when that one went while this was being
// set up.
bool EndWithStarter();

// Runs job in a child process of our own and waits for it, so that whatever
// the job does to its process (a library that aborts, say) stays there.
// Returns the child's wait status, or -1 when no child could be made.
int RunInChildProcess(const std::function<int()> &job);

} // namespace platform
