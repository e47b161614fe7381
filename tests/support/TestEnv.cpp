/*
 * Gives a test its own folders, environment variables and standard error, and puts the process
 * back when the owning object dies. TestUser builds its folders inside a TempDir and points the
 * variables at them through ScopedEnv. The environment and descriptor 2 belong to the whole
 * process, so two objects that change the same one must end in the reverse order of their making.
 * The free functions find paths and read or write files for the tests.
 */
#include "TestEnv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "bvxtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
    // pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code forms keep a failure from throwing out of the destructor. Owner rights are
    // added first, since a test may have taken them from the folder.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string &name)
{
    // A second change of the same name must not overwrite the value from before the first. nullopt
    // records that the variable was absent, so the destructor unsets it.
    if (saved_.count(name))
        return;
    const char *old = getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string &name, const std::string &value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string &name)
{
    remember(name);
    unsetenv(name.c_str());
}

TestUser::TestUser()
{
    for (const auto &dir : {home(), configHome(), dataHome(), stateHome(), runtimeDir()})
        fs::create_directories(dir);
    // replace drops any group and other bits the umask left, giving exactly 0700.
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", configHome().string());
    env_.set("XDG_DATA_HOME", dataHome().string());
    env_.set("XDG_STATE_HOME", stateHome().string());
    env_.set("XDG_RUNTIME_DIR", runtimeDir().string());
}

fs::path PathFromEnv(const char *name)
{
    const char *value = getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set (run the tests through ctest)");
    return value;
}

fs::path BinDir()
{
    return PathFromEnv("BVX_BIN_DIR");
}
fs::path SourceDir()
{
    return PathFromEnv("BVX_SOURCE_DIR");
}

std::string ReadFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path &file, const std::string &bytes)
{
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Steps over the LF: "a\n\nb" gives a, an empty line and b, while "a\n" gives only a.
        start = end + 1;
    }
    return lines;
}

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

StderrCapture::StderrCapture(const fs::path &file) : saved_(::dup(STDERR_FILENO)), file_(file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || saved_ < 0)
        throw std::runtime_error("cannot send standard error to " + file.string());
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    Restore();
}

std::string StderrCapture::Captured()
{
    Restore();
    return ReadFile(file_);
}

void StderrCapture::Restore()
{
    if (saved_ < 0)
        return;
    // Text still buffered in stderr belongs to the capture, so it is flushed before descriptor 2
    // changes back.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    // Marks the work as done: the destructor after Captured() then does nothing.
    saved_ = -1;
}

} // namespace testsupport
