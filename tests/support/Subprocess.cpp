/*
 * Starts child processes with posix_spawn and owns them until they are reaped. The constructor
 * merges the environment, lets Actions set up the three standard streams and keeps the test's pipe
 * ends in in_ and out_. WaitExit, Wait and Stop store the exit code in status_, and once it is set
 * the pid is neither waited for nor signalled again. ReadLine and ReadAll share buffered_, so
 * calls to them can be mixed. Run joins these steps into one call that feeds input, collects
 * output and waits.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <system_error>

#include "TestEnv.h"
#include "WaitUntil.h"

extern char **environ;

namespace fs = std::filesystem;

namespace testsupport {

namespace {

int StatusCode(int status)
{
    // A process ended by SIGKILL, signal 9, gives 137, as a shell reports it; an ordinary exit(3)
    // gives 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Environment(const std::vector<std::string> &extra)
{
    // Keyed by name so that an extra entry replaces the inherited one instead of standing beside
    // it: with DISPLAY=:0 inherited and DISPLAY=:5 given, just DISPLAY=:5 is passed on.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto &entry : extra)
        vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> merged;
    for (auto &[name, entry] : vars)
        merged.push_back(std::move(entry));
    return merged;
}

// The pointers lead into texts, which must outlive them and stay unchanged; the closing null is
// the end mark posix_spawn needs in both lists.
std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (auto &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The spawn's file actions, and the test's ends of the pipes asked for.
class Actions {
public:
    Actions() { posix_spawn_file_actions_init(&actions_); }
    ~Actions()
    {
        posix_spawn_file_actions_destroy(&actions_);
        for (int fd : childEnds_)
            ::close(fd);
    }
    Actions(const Actions &) = delete;
    Actions &operator=(const Actions &) = delete;

    // Returns the test's end of a pipe, or -1.
    int Set(int target, const Stream &stream)
    {
        const bool input = target == STDIN_FILENO;
        switch (stream.kind) {
        case Stream::Kind::Inherit:
            return -1;
        case Stream::Kind::Null:
            posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", input ? O_RDONLY : O_WRONLY, 0);
            return -1;
        case Stream::Kind::File:
            // O_APPEND makes each write land at the file's end, so what an earlier run wrote is
            // kept, and two streams opened on one file do not overwrite each other.
            posix_spawn_file_actions_addopen(&actions_, target, stream.file.c_str(),
                                             input ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND, 0600);
            return -1;
        case Stream::Kind::Descriptor:
            posix_spawn_file_actions_adddup2(&actions_, stream.fd, target);
            return -1;
        case Stream::Kind::Output:
            // File actions run in the order they were added, so standard output has to be set up
            // before this copies it.
            posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, target);
            return -1;
        case Stream::Kind::Pipe: {
            int ends[2];
            // O_CLOEXEC keeps both ends out of other programs the test starts, where a stray write
            // end would hold back the end of input. The copy dup2 makes does not carry the flag
            // and stays open in this child.
            if (pipe2(ends, O_CLOEXEC) != 0)
                throw std::system_error(errno, std::generic_category(), "pipe2");
            const int childEnd = input ? ends[0] : ends[1];
            childEnds_.push_back(childEnd);
            posix_spawn_file_actions_adddup2(&actions_, childEnd, target);
            return input ? ends[1] : ends[0];
        }
        }
        return -1;
    }

    const posix_spawn_file_actions_t *Get() const { return &actions_; }
    // The child has its copies once it is started.
    void CloseChildEnds()
    {
        for (int fd : childEnds_)
            ::close(fd);
        childEnds_.clear();
    }

private:
    posix_spawn_file_actions_t actions_;
    std::vector<int> childEnds_;
};

} // namespace

Subprocess::Subprocess(const std::vector<std::string> &argv, const SubprocessOptions &options)
    : ownGroup_(options.ownGroup)
{
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(options.env);
    auto argPointers = Pointers(args);
    auto envPointers = Pointers(env);

    Actions actions;
    try {
        in_ = actions.Set(STDIN_FILENO, options.input);
        out_ = actions.Set(STDOUT_FILENO, options.output);
        actions.Set(STDERR_FILENO, options.errors);
    } catch (...) {
        // A throwing constructor runs no destructor, so a pipe opened by an earlier Set is closed
        // here.
        Close();
        throw;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup_) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 stands for a new group numbered like the child's own pid, which lets Signal
        // address it as -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int rc =
        options.searchPath
            ? posix_spawnp(&pid_, args[0].c_str(), actions.Get(), &attributes, argPointers.data(), envPointers.data())
            : posix_spawn(&pid_, args[0].c_str(), actions.Get(), &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    // While the test still held the output pipe's write end, ReadLine and ReadAll would never see
    // the end of output.
    actions.CloseChildEnds();
    if (rc != 0) {
        pid_ = -1;
        Close();
        throw std::system_error(rc, std::generic_category(), "cannot start " + args[0]);
    }
}

Subprocess::~Subprocess()
{
    Stop();
    Close();
}

Subprocess::Subprocess(Subprocess &&other) noexcept
    : pid_(other.pid_), ownGroup_(other.ownGroup_), status_(other.status_), in_(other.in_), out_(other.out_),
      buffered_(std::move(other.buffered_))
{
    // The source lets go of the process and the pipes, so its destructor neither stops nor closes
    // what now belongs here.
    other.pid_ = -1;
    other.in_ = -1;
    other.out_ = -1;
}

Subprocess &Subprocess::operator=(Subprocess &&other) noexcept
{
    if (this != &other) {
        Stop();
        Close();
        pid_ = other.pid_;
        ownGroup_ = other.ownGroup_;
        status_ = other.status_;
        in_ = other.in_;
        out_ = other.out_;
        buffered_ = std::move(other.buffered_);
        other.pid_ = -1;
        other.in_ = -1;
        other.out_ = -1;
    }
    return *this;
}

void Subprocess::Close()
{
    CloseInput();
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

bool Subprocess::Running()
{
    return !WaitExit(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> Subprocess::WaitExit(std::chrono::milliseconds timeout)
{
    // A child can be reaped just once, so a known status is returned without another waitpid; an
    // object that was moved from has no pid to wait for.
    if (status_ || pid_ <= 0)
        return status_;
    WaitUntil(
        [this] {
            int status = 0;
            // WNOHANG returns 0 while the child runs, which leaves status_ empty and keeps the
            // poll going.
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                status_ = StatusCode(status);
            else if (done < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "waitpid");
            return status_.has_value();
        },
        timeout, [] { usleep(5000); });
    return status_;
}

int Subprocess::Wait()
{
    if (status_ || pid_ <= 0)
        return status_.value_or(-1);
    status_ = WaitForExit(pid_);
    return *status_;
}

void Subprocess::Signal(int signal)
{
    // Once the child is reaped the system may give its pid to another process, so nothing is sent
    // then. A negative number reaches the whole group.
    if (pid_ > 0 && !status_)
        ::kill(ownGroup_ ? -pid_ : pid_, signal);
}

int Subprocess::Stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return -1;
    if (!status_) {
        Signal(SIGTERM);
        if (!WaitExit(grace)) {
            Signal(SIGKILL);
            Wait();
        }
    }
    return *status_;
}

void Subprocess::Write(const std::string &bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        // A pipe may take just part of the bytes: if 4 of 10 are taken, the next write starts at
        // offset 4 with 6 to go.
        const ssize_t n = ::write(in_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::system_error(errno, std::generic_category(), "write to the child");
        written += size_t(n);
    }
}

void Subprocess::CloseInput()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

std::string Subprocess::ReadLine()
{
    for (;;) {
        // One read may bring several lines or part of one: with ab, a line feed and cd buffered,
        // this returns ab and keeps cd for the next call.
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t n = out_ < 0 ? 0 : ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of output, or on a read error, the rest is handed out once; later calls give
        // an empty string, which looks the same as an empty line.
        if (n <= 0) {
            std::string rest;
            rest.swap(buffered_);
            return rest;
        }
        buffered_.append(chunk, size_t(n));
    }
}

std::string Subprocess::ReadAll()
{
    std::string text;
    // Starts with what ReadLine has read ahead, or those bytes would be lost.
    text.swap(buffered_);
    char chunk[4096];
    for (;;) {
        const ssize_t n = out_ < 0 ? 0 : ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(chunk, size_t(n));
    }
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return StatusCode(status);
}

RunResult Run(const std::vector<std::string> &argv, const std::string &input, SubprocessOptions options)
{
    // The input comes from a file, so a program that writes before it reads
    // cannot block on a full pipe.
    TempDir dir;
    WriteFile(dir.path() / "input", input);
    options.input = Stream::File(dir.path() / "input");
    options.output = Stream::Pipe();
    Subprocess program(argv, options);
    RunResult result;
    // The output is drained before the wait; the other way round, a child that fills the pipe
    // would block and never end.
    result.output = program.ReadAll();
    result.status = program.Wait();
    return result;
}

RunResult RunSimCtl(const std::vector<std::string> &args, const std::string &input)
{
    std::vector<std::string> command{(BinDir() / "pondial-sim-ctl").string()};
    command.insert(command.end(), args.begin(), args.end());
    return Run(command, input);
}

} // namespace testsupport
