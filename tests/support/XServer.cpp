#include "XServer.h"

#include <stdexcept>

namespace testsupport {

namespace {

SubprocessOptions XvfbStreams(const std::filesystem::path &log)
{
    SubprocessOptions options;
    options.output = Stream::Pipe(); // where it tells its display number
    if (!log.empty())
        options.errors = Stream::File(log);
    options.searchPath = true;
    return options;
}

} // namespace

XServer::XServer(const std::filesystem::path &log)
    : xvfb_({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, XvfbStreams(log))
{
    const std::string number = xvfb_.ReadLine();
    if (number.empty())
        throw std::runtime_error("Xvfb did not start" + (log.empty() ? std::string() : ": see " + log.string()));
    display_ = ":" + number;
}

} // namespace testsupport
