#pragma once
// The desktop of the end-to-end tests: an X server (Xvfb) with a tray host
// (trayer), and how the programs under test are run on it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "XServer.h"

namespace e2e {

// A program's options: env entries ("NAME=value") on top of the test's
// environment, nothing on standard input, standard output and error into
// log, and a process group of its own, so stopping it stops what it started.
testsupport::SubprocessOptions LoggedTo(const std::filesystem::path &log, const std::vector<std::string> &env = {});

// A folder laid out like an installation: the program, its help page, the
// simulated dial-up library and an unchanged.ini naming every account server
// (server n at server(n), "127.0.0.1:port"); the program's path.
std::filesystem::path InstallClientFor(const std::filesystem::path &dir,
                                       const std::function<std::string(int n)> &server);

// The text of every *.log file in dir, each under its name.
std::string Logs(const std::filesystem::path &dir);

// Xvfb on a display of its own with trayer docked at the bottom right.
class VirtualDesktop {
public:
    explicit VirtualDesktop(const std::filesystem::path &logDir);
    const std::string &Display() const { return x_.Display(); }
    // Runs a command (found on PATH) on this display and returns its standard
    // output (empty when it failed).
    std::string Run(const std::vector<std::string> &command) const;
    // trayer crashes (nothing is undocked in order) and a new one takes the tray.
    void RestartTray();

private:
    void StartTray();

    testsupport::XServer x_;
    std::filesystem::path logDir_;
    std::unique_ptr<testsupport::Subprocess> trayer_;
};

} // namespace e2e
