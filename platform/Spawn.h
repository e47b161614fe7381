#pragma once
// Starting another program the way a desktop would: without a shell, in a
// session of its own, so that it outlives the program that started it.
#include <filesystem>
#include <sys/types.h>

namespace platform {

// Starts program with no arguments (argv[0] is its path) and the current
// environment and working directory. The new process gets default signal
// dispositions, an empty signal mask and none of our descriptors beyond
// standard input, output and error. Returns its process id; throws
// std::system_error when it cannot be started.
pid_t SpawnDetached(const std::filesystem::path &program);

} // namespace platform
