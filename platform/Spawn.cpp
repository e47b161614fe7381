/*
 * Starts programs through posix_spawn and runs jobs in forked children. SpawnDetached and
 * RunForOutput each fill a SpawnSetup through CleanStart, add what they need and end in Start,
 * which throws when the program cannot be started. RunForOutput and RunInChildProcess reap their
 * child through WaitFor, while SpawnDetached hands back the process id without waiting.
 */
#include "platform/Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Secret.h"

#include <string>
#include <system_error>

extern char **environ;

namespace platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

// Default signals, an empty mask, flags on top.
void CleanStart(SpawnSetup &setup, short flags)
{
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the calling thread's mask would otherwise pass through exec into the new
    // program.
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes,
                             static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
}

// Starts program after the setup's own file actions; last, descriptors
// without close-on-exec (a lock, a socket) are closed, so that they do not
// live on in the started program.
pid_t Start(SpawnSetup &setup, const std::filesystem::path &program, const std::vector<std::string> &args)
{
    // File actions run in the order they were added, so RunForOutput's pipe end is already copied
    // to standard output when everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::string path = program.string();
    // argv needs writable characters, hence the copy; words must not change once its pointers are
    // taken.
    std::vector<std::string> words = args;
    std::vector<char *> argv{path.data()};
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start " + path);
    return pid;
}

// Returns the raw wait status, to be read with the WIFEXITED family, or -1 when waiting failed for
// a reason other than an interrupting signal.
int WaitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace

pid_t SpawnDetached(const std::filesystem::path &program)
{
    SpawnSetup setup;
    CleanStart(setup, POSIX_SPAWN_SETSID);
    return Start(setup, program, {});
}

std::optional<std::string> RunForOutput(const std::filesystem::path &program, const std::vector<std::string> &args,
                                        std::size_t longest)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + program.string() + ": no pipe");
    pid_t pid = -1;
    {
        SpawnSetup setup;
        CleanStart(setup, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        try {
            pid = Start(setup, program, args);
        } catch (...) {
            close(out[0]);
            close(out[1]);
            throw;
        }
    }
    // While our own copy of the write end is open, read would never report the end of the output.
    close(out[1]);
    std::string output;
    output.reserve(longest + 1);
    char buffer[512];
    bool tooLong = false;
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // With longest at 100 and 90 bytes held, a read of 10 still fits and one of 11 ends the
        // program. Output thus stays within its reserved buffer.
        if (output.size() + static_cast<std::size_t>(got) > longest) {
            tooLong = true;
            kill(pid, SIGKILL);
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    WipeMemory(buffer, sizeof buffer);
    // Closed before waiting, so that a child still writing gets an error rather than blocking for
    // good on a full pipe.
    close(out[0]);
    const int status = WaitFor(pid);
    if (tooLong || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        WipeMemory(output.data(), output.size());
        return std::nullopt;
    }
    return output;
}

bool EndWithStarter()
{
    // The signal comes only for a death after the prctl call. Reading the parent before and after
    // it shows a starter that ended in between.
    const pid_t starter = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    return getppid() == starter;
}

int RunInChildProcess(const std::function<int()> &job)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    // _exit skips the exit handlers and the stdio buffers copied from the parent. Only the low 8
    // bits of the job's result reach the wait status, so 256 reads as 0.
    if (child == 0)
        _exit(job());
    return WaitFor(child);
}

} // namespace platform
