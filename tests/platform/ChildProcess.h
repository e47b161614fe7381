#pragma once
// A program run by a test: its standard input and output are pipes to the
// test, and the environment is the test's own at the time of the start.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platformtest {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The next line of output without its LF; empty at the end of output.
    std::string readLine();
    void writeLine(const std::string &line);
    void closeInput();
    void kill(int signal);
    // Waits for the end; the raw wait status.
    int wait();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool waited_ = false;
};

// Path of the probe program that the platform tests run as a second process.
std::string ProbePath();

} // namespace platformtest
