/*
 * Starts programs with posix_spawn and collects their exit status with waitpid. Start hands the
 * caller a pid that has to be reaped once, by Wait, by Stop or by a HasEnded that returns true.
 * Run joins these steps for a program that runs to its end, passing input and output through files
 * in a temporary folder.
 */
#include "Process.h"

#include "TestEnv.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char **environ;

namespace pondialtest {

pid_t Start(const std::vector<std::string> &args, const Streams &streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
    if (streams.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
    if (!streams.errorLog.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> argv;
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    // A signal handler can interrupt the wait without the child having ended, so EINTR means
    // trying again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Stop(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    Wait(pid);
    pid = -1;
}

// Does not block. Once it has returned true the child is gone, and a later Wait on that pid gets
// -1.
bool HasEnded(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

Result Run(const std::vector<std::string> &args, const std::string &input)
{
    // Files instead of pipes: a program with much output cannot stall on a full pipe that nobody
    // reads.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "input", input);
    int in = open((dir.path() / "input").c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((dir.path() / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result result;
    try {
        result.status = Wait(Start(args, {in, out, dir.path() / "errors"}));
    } catch (...) {
        close(in);
        close(out);
        throw;
    }
    close(in);
    close(out);
    result.output = testsupport::ReadFile(dir.path() / "output");
    return result;
}

} // namespace pondialtest
