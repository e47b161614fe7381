#pragma once
// Programs run by the tests: started without a shell, with the environment
// and standard streams the test chooses, waited for with a time limit, and
// ended by SIGTERM, then SIGKILL, when the test is done with them.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Where one standard stream of a child goes.
struct Stream {
    enum class Kind {
        Inherit,    // the test's own stream
        Null,       // /dev/null
        Pipe,       // a pipe to the test (WriteLine, ReadLine, ReadAll)
        File,       // input: read from file; output: appended to file (made 0600)
        Descriptor, // a copy of the test's descriptor fd
        Output,     // standard error only: wherever standard output goes
    };
    Kind kind = Kind::Inherit;
    std::filesystem::path file;
    int fd = -1;

    static Stream Inherit() { return {}; }
    static Stream Null() { return {Kind::Null, {}, -1}; }
    static Stream Pipe() { return {Kind::Pipe, {}, -1}; }
    static Stream File(const std::filesystem::path &file) { return {Kind::File, file, -1}; }
    static Stream Descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
    static Stream Output() { return {Kind::Output, {}, -1}; }
};

struct SubprocessOptions {
    // "NAME=value" entries on top of the test's environment at the start.
    std::vector<std::string> env;
    Stream input;
    Stream output;
    Stream errors;
    // argv[0] is looked up on PATH instead of being a path.
    bool searchPath = false;
    // A process group of its own: signals then reach what it started too.
    bool ownGroup = false;
};

// Standard input and output both piped to the test.
inline SubprocessOptions Piped()
{
    SubprocessOptions options;
    options.input = Stream::Pipe();
    options.output = Stream::Pipe();
    return options;
}

class Subprocess {
public:
    // How long Stop() gives SIGTERM before SIGKILL follows.
    static constexpr std::chrono::milliseconds kStopGrace{10000};

    // Starts argv[0] with the rest as its arguments; throws when it cannot.
    explicit Subprocess(const std::vector<std::string> &argv, const SubprocessOptions &options = {});
    ~Subprocess(); // Stop()
    Subprocess(Subprocess &&other) noexcept;
    Subprocess &operator=(Subprocess &&other) noexcept;
    Subprocess(const Subprocess &) = delete;
    Subprocess &operator=(const Subprocess &) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status (128 + the signal for a process a signal ended), or
    // nullopt while it still runs after timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // Waits for the end, however long it takes; the exit status.
    int Wait();
    void Signal(int signal);
    // SIGTERM, then SIGKILL if it has not ended within grace; the exit
    // status. Does nothing more once the process has ended.
    int Stop(std::chrono::milliseconds grace = kStopGrace);

    // With a piped standard input and output:
    void Write(const std::string &bytes);
    void WriteLine(const std::string &line) { Write(line + "\n"); }
    void CloseInput();
    // The next line of output without its LF; what is left (maybe empty) at
    // the end of output.
    std::string ReadLine();
    // Everything up to the end of output.
    std::string ReadAll();

private:
    void Close();

    pid_t pid_ = -1;
    bool ownGroup_ = false;
    std::optional<int> status_;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// Waits for a process the test started by other means; its exit status.
int WaitForExit(pid_t pid);

struct RunResult {
    int status = -1;    // exit status, 128 + signal when a signal ended it
    std::string output; // standard output
};

// Runs the program to its end with input on its standard input; its standard
// error goes where options say (input and output of options are ignored).
RunResult Run(const std::vector<std::string> &argv, const std::string &input = {}, SubprocessOptions options = {});

// The build's pondial-sim-ctl, the control tool of the simulated dial-up
// library, run to its end with these arguments.
RunResult RunSimCtl(const std::vector<std::string> &args, const std::string &input = {});

} // namespace testsupport
