/*
 * Starts the provider program as a child process and learns its server addresses from a file the
 * program writes. FakeProviderProgram runs it with its output sent to files and turns the port
 * file into a map. FakeProvider passes it the port file and record folder, waits for that map and
 * keeps the addresses in server order; requests are counted from the files in the record folder.
 */
#include "FakeProviderProgram.h"

#include <sstream>
#include <stdexcept>

#include "TestEnv.h"
#include "common/AccountServers.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

SubprocessOptions OutputIn(const fs::path &dir)
{
    SubprocessOptions options;
    options.output = Stream::File(dir / "stdout");
    options.errors = Stream::File(dir / "stderr");
    return options;
}

std::vector<std::string> CommandLine(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{(BinDir() / "bvx-fake-provider").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

FakeProviderProgram::FakeProviderProgram(const fs::path &dir, const std::vector<std::string> &args)
    : dir_(dir), process_(CommandLine(args), OutputIn(dir))
{
}

std::map<std::string, std::string> FakeProviderProgram::WaitForPorts(const fs::path &portFile)
{
    // The program writes the file under another name and renames it into place.
    WaitUntil([&] { return fs::exists(portFile) || !process_.Running(); });
    std::map<std::string, std::string> values;
    // Looked up again because the wait also ends when the program exits without a port file; the
    // empty map tells the caller so.
    if (!fs::exists(portFile))
        return values;
    std::istringstream lines(ReadFile(portFile));
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

std::string FakeProviderProgram::Stdout() const
{
    return ReadFile(dir_ / "stdout");
}
std::string FakeProviderProgram::Stderr() const
{
    return ReadFile(dir_ / "stderr");
}

FakeProvider::FakeProvider(const fs::path &dir, const std::vector<std::string> &options)
    : recordDir_(dir / "requests"), program_(dir, [&] {
          // recordDir_ is declared before program_, so it is already set when these arguments are
          // built.
          std::vector<std::string> args{"--port-file", (dir / "ports").string(), "--record-dir", recordDir_.string()};
          args.insert(args.end(), options.begin(), options.end());
          return args;
      }())
{
    const auto ports = program_.WaitForPorts(dir / "ports");
    for (int n = 1; n <= shared::kAccountServers; ++n) {
        const auto server = ports.find("SERVER" + std::to_string(n));
        if (server == ports.end())
            throw std::runtime_error("bvx-fake-provider did not start: " + program_.Stderr());
        servers_.push_back(server->second);
    }
}

size_t FakeProvider::Requests() const
{
    if (!fs::exists(recordDir_))
        return 0;
    return size_t(std::distance(fs::directory_iterator(recordDir_), fs::directory_iterator()));
}

} // namespace testsupport
