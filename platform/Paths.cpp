#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The kernel marks the link of a program whose file was removed or replaced
// (as the launcher does when it installs an update over itself) with this
// suffix; the program's path is still the one without it.
constexpr std::string_view kDeletedSuffix = " (deleted)";

fs::path WithoutDeletedMark(const fs::path &target)
{
    const std::string &text = target.native();
    if (text.size() <= kDeletedSuffix.size() || !text.ends_with(kDeletedSuffix))
        return target;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        return target; // a file really has that name
    return fs::path(text.substr(0, text.size() - kDeletedSuffix.size()));
}

// An XDG base directory variable counts only when it holds an absolute path;
// relative values are to be ignored like unset ones.
std::optional<fs::path> AbsoluteFromEnv(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

fs::path HomeDir()
{
    if (auto home = AbsoluteFromEnv("HOME"))
        return *home;
    // Without HOME, the account database still knows the home folder.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (!found || !entry.pw_dir || entry.pw_dir[0] != '/')
        throw std::system_error(rc ? rc : ENOENT, std::generic_category(), "home folder of the user is unknown");
    return fs::path(entry.pw_dir);
}

fs::path XdgHome(const char *variable, const char *underHome)
{
    if (auto dir = AbsoluteFromEnv(variable))
        return *dir;
    return HomeDir() / underHome;
}

} // namespace

fs::path ExecutablePath()
{
    return WithoutDeletedMark(fs::read_symlink("/proc/self/exe"));
}

std::string ExecutableDir()
{
    std::string dir = ExecutablePath().parent_path().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ExecutableFileName()
{
    return ExecutablePath().filename().string();
}

fs::path ConfigHome()
{
    return XdgHome("XDG_CONFIG_HOME", ".config");
}

fs::path DataHome()
{
    return XdgHome("XDG_DATA_HOME", ".local/share");
}

fs::path StateHome()
{
    return XdgHome("XDG_STATE_HOME", ".local/state");
}

fs::path RuntimeDir()
{
    return AbsoluteFromEnv("XDG_RUNTIME_DIR").value_or(fs::path());
}

} // namespace platform
