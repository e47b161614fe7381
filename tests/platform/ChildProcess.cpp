/*
 * Starts a program with posix_spawn and talks to it line by line over two pipes. The constructor
 * keeps one end of each pipe, writeLine feeds the child's input, and readLine takes its output
 * through a buffer that holds bytes read past the current line. A child not collected by wait is
 * killed and reaped by the destructor.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char **environ;

namespace platformtest {

namespace {

void Check(int rc, const char *what)
{
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), what);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe ends out of the child, except the dup2 copies on 0 and 1, which
    // do not carry the flag. Otherwise the child would hold the write end of its own input and
    // never see it end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    // The child's ends are closed here next; while the parent held fromChild[1], readLine could
    // never reach the end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // A constructor that throws runs no destructor, so both pipe ends are closed by hand.
    if (rc != 0) {
        ::close(in_);
        ::close(out_);
        Check(rc, "posix_spawn");
    }
}

ChildProcess::~ChildProcess()
{
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
    // After wait the pid may belong to another process, so it is neither signalled nor waited for
    // again.
    if (!waited_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ChildProcess::readLine()
{
    for (;;) {
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[512];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of output or on a read error, an unfinished last line is handed out once;
        // later calls give an empty string.
        if (n <= 0) {
            std::string rest;
            rest.swap(buffered_);
            return rest;
        }
        buffered_.append(chunk, size_t(n));
    }
}

void ChildProcess::writeLine(const std::string &line)
{
    const std::string bytes = line + "\n";
    if (::write(in_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::system_error(errno, std::generic_category(), "write to child");
}

void ChildProcess::closeInput()
{
    ::close(in_);
    // The mark keeps the destructor from closing the descriptor number a second time.
    in_ = -1;
}

void ChildProcess::kill(int signal)
{
    ::kill(pid_, signal);
}

int ChildProcess::wait()
{
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
}

std::string ProbePath()
{
    const char *probe = std::getenv("BVX_PLATFORM_PROBE");
    if (!probe || !*probe)
        throw std::runtime_error("BVX_PLATFORM_PROBE is not set (run the tests through ctest)");
    return probe;
}

} // namespace platformtest
