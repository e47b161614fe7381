// A second process for the platform tests.
//   probe paths [wait]     prints ExecutablePath, ExecutableDir and
//                          ExecutableFileName, one a line (after reading one
//                          line of input with "wait")
//   probe lock NAME        prints the lock result ("Acquired", "AlreadyHeld",
//                          "Failed <reason>") and holds the lock until its
//                          input ends
//   probe lock NAME spawn PROGRAM ARGS...
//                          takes the lock, starts PROGRAM detached, prints its
//                          process id and ends at once
#include "platform/InstanceLock.h"
#include "platform/Paths.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char **environ;

namespace {

void WaitForEndOfInput()
{
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

int Paths(bool wait)
{
    if (wait) {
        char c;
        while (::read(0, &c, 1) == 1 && c != '\n') {
        }
    }
    std::printf("%s\n%s\n%s\n", platform::ExecutablePath().c_str(), platform::ExecutableDir().c_str(),
                platform::ExecutableFileName().c_str());
    return 0;
}

int SpawnDetached(char **argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::printf("spawn failed\n");
        return 1;
    }
    std::printf("%d\n", int(child));
    return 0;
}

int Lock(const std::string &name, char **spawnArgv)
{
    std::string error;
    switch (platform::AcquireInstanceLock(name, &error)) {
    case platform::LockResult::Acquired:
        std::printf("Acquired\n");
        break;
    case platform::LockResult::AlreadyHeld:
        std::printf("AlreadyHeld\n");
        break;
    case platform::LockResult::Failed:
        std::printf("Failed %s\n", error.c_str());
        break;
    }
    std::fflush(stdout);
    if (spawnArgv)
        return SpawnDetached(spawnArgv);
    WaitForEndOfInput();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "paths")
        return Paths(argc > 2 && std::string(argv[2]) == "wait");
    if (mode == "lock" && argc == 3)
        return Lock(argv[2], nullptr);
    if (mode == "lock" && argc > 4 && std::string(argv[3]) == "spawn")
        return Lock(argv[2], argv + 4);
    std::fprintf(stderr, "usage: probe paths [wait] | probe lock NAME [spawn PROGRAM ARGS...]\n");
    return 2;
}
