#pragma once
// The bvx-fake-provider program of the build, run as scripts and end-to-end
// tests run it.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Subprocess.h"

namespace testsupport {

// The program with the given arguments; its standard output and error go to
// the files "stdout" and "stderr" in dir.
class FakeProviderProgram {
public:
    FakeProviderProgram(const std::filesystem::path &dir, const std::vector<std::string> &args);

    // The KEY=VALUE lines of portFile once the program has written it; empty
    // when the program ended first.
    std::map<std::string, std::string> WaitForPorts(const std::filesystem::path &portFile);
    bool Running() { return process_.Running(); }
    int Wait() { return process_.Wait(); }
    int Stop() { return process_.Stop(); }
    std::string Stdout() const;
    std::string Stderr() const;

private:
    std::filesystem::path dir_;
    Subprocess process_;
};

// A serving fake provider: the program with options, recording the requests
// it receives; constructed once its three account servers listen.
class FakeProvider {
public:
    FakeProvider(const std::filesystem::path &dir, const std::vector<std::string> &options = {});
    // "127.0.0.1:port" of account server n (1 to 3).
    const std::string &Server(int n) const { return servers_.at(size_t(n - 1)); }
    // Where each request is recorded, one file per request.
    const std::filesystem::path &RecordDir() const { return recordDir_; }
    // Number of requests the servers received so far.
    size_t Requests() const;

private:
    std::filesystem::path recordDir_;
    FakeProviderProgram program_;
    std::vector<std::string> servers_;
};

} // namespace testsupport
