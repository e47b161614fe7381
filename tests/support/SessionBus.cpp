/*
 * Sets up a private message bus with its own service folder and gives tests ways to talk to it.
 * Run starts a program with the bus address in its environment and reduces the result to its
 * output or nullopt. Call wraps gdbus around Run, and HasOwner and Offer build on Call.
 */
#include "SessionBus.h"

#include <stdexcept>

#include "Subprocess.h"
#include "TestEnv.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path ServiceDir(const fs::path &dir, const std::vector<fs::path> &serviceFiles)
{
    fs::create_directories(dir / "services");
    for (const fs::path &file : serviceFiles)
        if (fs::exists(file))
            fs::copy_file(file, dir / "services" / file.filename(), fs::copy_options::overwrite_existing);
    return dir / "services";
}

} // namespace

// The members are set in declaration order: the service folder is filled first, since the daemon
// is started on it, and the address is then read from the daemon.
SessionBus::SessionBus(const fs::path &dir, const std::vector<fs::path> &serviceFiles)
    : services_(ServiceDir(dir, serviceFiles)), daemon_(BusDaemon::Kind::Session, services_),
      address_(daemon_.Address())
{
}

void SessionBus::Offer(const std::string &name, const std::vector<std::string> &command) const
{
    std::string exec;
    // Words are joined with blanks and not quoted, so a word must not hold a blank itself: "a" and
    // "b c" would become three words.
    for (const std::string &word : command)
        exec += (exec.empty() ? "" : " ") + word;
    WriteFile(services_ / (name + ".service"), "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n");
    // Read now, not whenever the daemon notices the new file.
    if (!Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"))
        throw std::runtime_error("the session bus did not read its services again");
}

std::optional<std::string> SessionBus::Run(const std::vector<std::string> &command, const std::string &display,
                                           const std::string &input) const
{
    SubprocessOptions options;
    options.env = {Env()};
    if (!display.empty())
        options.env.push_back("DISPLAY=" + display);
    options.errors = Stream::Null();
    options.searchPath = true;
    const RunResult result = testsupport::Run(command, input, options);
    if (result.status != 0)
        return std::nullopt;
    return result.output;
}

std::optional<std::string> SessionBus::Call(const std::string &destination, const std::string &object,
                                            const std::string &method, const std::vector<std::string> &args) const
{
    // The closing -- ends gdbus's options, so an argument such as -1 is taken as a value.
    std::vector<std::string> command{"gdbus",         "call", "--session", "--dest", destination,
                                     "--object-path", object, "--method",  method,   "--"};
    command.insert(command.end(), args.begin(), args.end());
    return Run(command);
}

bool SessionBus::HasOwner(const std::string &name) const
{
    const auto reply =
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", {name});
    // gdbus prints the reply as a tuple, (true,) or (false,), so looking for the word is enough.
    return reply && reply->find("true") != std::string::npos;
}

} // namespace testsupport
