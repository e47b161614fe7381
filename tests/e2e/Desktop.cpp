/*
 * Runs programs on a private X display with a tray and collects what they log. A VirtualDesktop is
 * usable as soon as it is constructed, because StartTray returns only when trayer owns the tray
 * selection and throws otherwise. RestartTray goes through the same wait. Programs started with
 * LoggedTo options write the files that Logs later joins for a failure message.
 */
#include "Desktop.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "ClientInstall.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace e2e {

testsupport::SubprocessOptions LoggedTo(const fs::path &log, const std::vector<std::string> &env)
{
    testsupport::SubprocessOptions options;
    options.env = env;
    options.input = testsupport::Stream::Null();
    options.output = testsupport::Stream::File(log);
    options.errors = testsupport::Stream::Output();
    options.ownGroup = true;
    return options;
}

fs::path InstallClientFor(const fs::path &dir, const std::function<std::string(int n)> &server)
{
    testsupport::ClientInstall what;
    what.library = testsupport::BinDir() / "libpondial-sim.so";
    what.unchangedIni = testsupport::ServersSection(server) + "[ras]\nentryname=Demo Inet\n";
    what.helpPage = true;
    return testsupport::InstallClient(dir, what);
}

std::string Logs(const fs::path &dir)
{
    std::string text;
    // Directory order is unspecified, so the logs may come in any order; a missing directory
    // throws.
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".log")
            text += "---- " + entry.path().filename().string() + "\n" + testsupport::ReadFile(entry.path());
    return text;
}

// x_ is declared before trayer_, so the X server is up before trayer starts and is destroyed after
// it.
VirtualDesktop::VirtualDesktop(const fs::path &logDir) : x_(logDir / "xvfb.log"), logDir_(logDir)
{
    StartTray();
}

void VirtualDesktop::RestartTray()
{
    trayer_->Signal(SIGKILL);
    trayer_->Wait();
    // The old selection must be gone first: StartTray waits for an owned selection, and a leftover
    // one would satisfy it before the new trayer had docked anything.
    if (!testsupport::WaitUntil([this] { return !x_.TraySelectionOwned(); }))
        throw std::runtime_error("the tray selection outlived trayer");
    StartTray();
}

void VirtualDesktop::StartTray()
{
    const fs::path &logDir = logDir_;
    // Without the accessibility bridge: it would look for a bus first.
    auto options = LoggedTo(logDir / "trayer.log", {"DISPLAY=" + Display(), "NO_AT_BRIDGE=1"});
    options.searchPath = true;
    // On a restart this replaces the process object of the trayer that has already been killed and
    // waited for.
    trayer_ = std::make_unique<testsupport::Subprocess>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                                 "24", "--SetDockType", "true", "--transparent", "false"},
        options);
    // Ready once it owns the tray selection: a client started before that
    // finds no tray at all.
    if (!testsupport::WaitUntil([this] { return x_.TraySelectionOwned(); }, std::chrono::seconds(30)))
        throw std::runtime_error(std::string("trayer did not take the tray (") +
                                 (trayer_->Running() ? "still running" : "ended") + "); its log:\n" +
                                 testsupport::ReadFile(logDir / "trayer.log"));
}

std::string VirtualDesktop::Run(const std::vector<std::string> &command) const
{
    testsupport::SubprocessOptions options;
    options.env = {"DISPLAY=" + Display()};
    options.errors = testsupport::Stream::Null();
    options.searchPath = true;
    const testsupport::RunResult result = testsupport::Run(command, {}, options);
    // Output printed before a failure is dropped too, so a caller can't tell a failed command from
    // one that found nothing.
    return result.status == 0 ? result.output : std::string();
}

} // namespace e2e
