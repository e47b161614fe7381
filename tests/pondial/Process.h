#pragma once
// Other programs run by the tests: started without a shell, with the
// standard streams the test chooses.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pondialtest {

struct Streams {
    int input = -1;                  // a descriptor for standard input, or -1 to inherit
    int output = -1;                 // a descriptor for standard output, or -1 to inherit
    std::filesystem::path errorLog;  // standard error is appended here unless empty
};

// Starts the program (args[0] is its full path). Throws when it cannot.
pid_t Start(const std::vector<std::string> &args, const Streams &streams = {});
// Waits for it and returns its exit status (128 + signal when killed).
int Wait(pid_t pid);
// Asks it to end and waits for it. Does nothing for pid <= 0.
void Stop(pid_t &pid);
// True when it has already ended (it is then reaped).
bool HasEnded(pid_t pid);

struct Result {
    int status = -1;
    std::string output;
};
// Runs the program to its end with `input` on standard input.
Result Run(const std::vector<std::string> &args, const std::string &input = {});

} // namespace pondialtest
