#pragma once
// Isolation for tests: a fresh temporary folder with HOME and the XDG folders
// pointed into it, restored when the object goes away.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    void set(const std::string &name, const std::string &value);
    void unset(const std::string &name);

private:
    void remember(const std::string &name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A user of our own: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR
// (mode 0700) under one temporary folder.
class TestUser {
public:
    TestUser();
    const std::filesystem::path &root() const { return dir_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path configHome() const { return root() / "config"; }
    std::filesystem::path dataHome() const { return root() / "data"; }
    std::filesystem::path stateHome() const { return root() / "state"; }
    std::filesystem::path runtimeDir() const { return root() / "runtime"; }
    ScopedEnv &env() { return env_; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// A path that ctest passes in the environment variable name (a helper
// program of the tests, for instance); throws when it is not set.
std::filesystem::path PathFromEnv(const char *name);
// Folder of the built programs and libraries (build/bin), from BVX_BIN_DIR.
std::filesystem::path BinDir();
// Source tree root, from BVX_SOURCE_DIR.
std::filesystem::path SourceDir();

std::string ReadFile(const std::filesystem::path &file);
void WriteFile(const std::filesystem::path &file, const std::string &bytes);
// The lines of text without their LF; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string &text);

// This process's own peak resident memory in KiB (VmHWM), -1 when unknown.
// Not getrusage: its ru_maxrss survives exec, so a child started by
// posix_spawn would show its parent's peak.
long PeakResidentKiB();

// This process's standard error sent to a file (created anew, 0600) for the
// life of the object, or until Captured() reads what came.
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path &file);
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Puts standard error back and returns what was written meanwhile.
    std::string Captured();

private:
    void Restore();
    int saved_;
    std::filesystem::path file_;
};

} // namespace testsupport
