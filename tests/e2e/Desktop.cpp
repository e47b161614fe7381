#include "Desktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "TestEnv.h"

extern char **environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string> &extra)
{
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto &entry : extra)
        vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> merged;
    for (auto &[name, entry] : vars)
        merged.push_back(entry);
    return merged;
}

std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (auto &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Spawns with stdin from /dev/null, stdout and stderr to log (or to the pipe
// given as outFd), and extraFd duplicated to descriptor 3 when given.
pid_t Spawn(const fs::path &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
            const fs::path &log, int outFd = -1, int extraFd = -1)
{
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = MergedEnvironment(env);
    auto argvPointers = Pointers(argv);
    auto envPointers = Pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so stopping it stops what it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + program.string());
    return pid;
}

int StatusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

fs::path FindProgram(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    throw std::runtime_error(name + " is not installed (scripts/setup installs it)");
}

} // namespace

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

Process::Process(const fs::path &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
                 const fs::path &log)
    : pid_(Spawn(program, args, env, log))
{
}

Process::~Process() { Stop(); }

bool Process::Running() { return !WaitExit(std::chrono::milliseconds(0)).has_value(); }

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout)
{
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = StatusCode(status);
            return status_;
        }
        if (done < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Process::Stop()
{
    if (status_ || pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(10))) {
        kill(-pid_, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
}

VirtualDesktop::VirtualDesktop(const fs::path &logDir)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    // The write end must not already be descriptor 3, where the child gets it.
    const int high = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    close(fds[1]);
    fds[1] = high;
    // Xvfb picks a free display and writes its number to descriptor 3.
    xvfb_ = Spawn(FindProgram("Xvfb"), {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                  logDir / "xvfb.log", -1, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&waitFor, 1, 200) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(xvfb_, SIGKILL);
        waitpid(xvfb_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start: see " + (logDir / "xvfb.log").string());
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    trayer_ = std::make_unique<Process>(FindProgram("trayer"),
                                        std::vector<std::string>{"--edge", "bottom", "--align", "right", "--widthtype",
                                                                 "request", "--height", "24", "--SetDockType", "true",
                                                                 "--transparent", "false"},
                                        std::vector<std::string>{"DISPLAY=" + display_}, logDir / "trayer.log");
    if (!WaitUntil([this] { return !Run({"xdotool", "search", "--classname", "trayer"}).empty(); },
                   std::chrono::seconds(30)))
        throw std::runtime_error("trayer did not come up: see " + (logDir / "trayer.log").string());
}

VirtualDesktop::~VirtualDesktop()
{
    trayer_.reset();
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
}

std::string VirtualDesktop::Run(const std::vector<std::string> &command) const
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    std::vector<std::string> args(command.begin() + 1, command.end());
    const pid_t pid = Spawn(FindProgram(command.front()), args, {"DISPLAY=" + display_}, "/dev/null", fds[1]);
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : std::string();
}

FakeProvider::FakeProvider(const fs::path &dir, const std::vector<std::string> &options)
    : recordDir_(dir / "requests")
{
    const fs::path portFile = dir / "ports";
    std::vector<std::string> args{"--port-file", portFile.string(), "--record-dir", recordDir_.string()};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<Process>(testsupport::BinDir() / "bvx-fake-provider", args,
                                         std::vector<std::string>{}, dir / "fake-provider.log");
    if (!WaitUntil([&] { return fs::exists(portFile) || !process_->Running(); }, std::chrono::seconds(30)) ||
        !fs::exists(portFile))
        throw std::runtime_error("bvx-fake-provider did not start: see " + (dir / "fake-provider.log").string());
    std::ifstream in(portFile);
    std::string line;
    servers_.resize(3);
    while (std::getline(in, line)) {
        for (int n = 1; n <= 3; ++n) {
            const std::string prefix = "SERVER" + std::to_string(n) + "=";
            if (line.rfind(prefix, 0) == 0)
                servers_[n - 1] = line.substr(prefix.size());
        }
    }
}

size_t FakeProvider::Requests() const
{
    if (!fs::exists(recordDir_))
        return 0;
    return size_t(std::distance(fs::directory_iterator(recordDir_), fs::directory_iterator()));
}

} // namespace e2e
