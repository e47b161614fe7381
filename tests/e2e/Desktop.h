#pragma once
// Real programs for end-to-end tests: child processes with their output in
// log files, an X server (Xvfb) with a tray host (trayer), and the fake
// provider on loopback.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class Process {
public:
    // Starts program with args; env entries ("NAME=value") replace or add to
    // this process's environment. stdout and stderr go to log.
    Process(const std::filesystem::path &program, const std::vector<std::string> &args,
            const std::vector<std::string> &env, const std::filesystem::path &log);
    ~Process(); // stops the process if it still runs
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status, or nullopt when it still runs after timeout. A process
    // ended by a signal gives 128 + the signal number.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void Stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on a display of its own with trayer docked at the bottom right.
class VirtualDesktop {
public:
    explicit VirtualDesktop(const std::filesystem::path &logDir);
    ~VirtualDesktop();
    const std::string &Display() const { return display_; }
    // Runs a command on this display and returns its standard output (empty
    // when it failed).
    std::string Run(const std::vector<std::string> &command) const;

private:
    pid_t xvfb_ = -1;
    std::string display_;
    std::unique_ptr<Process> trayer_;
};

// bvx-fake-provider with the given options; its three account servers'
// addresses ("127.0.0.1:port") once it serves.
class FakeProvider {
public:
    FakeProvider(const std::filesystem::path &dir, const std::vector<std::string> &options = {});
    const std::string &Server(int n) const { return servers_.at(n - 1); }
    // Number of requests the servers received so far.
    size_t Requests() const;

private:
    std::filesystem::path recordDir_;
    std::unique_ptr<Process> process_;
    std::vector<std::string> servers_;
};

// Polls condition until it holds or timeout passes.
bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

} // namespace e2e
