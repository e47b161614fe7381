#include "LauncherKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "TestEnv.h"

extern char **environ;

namespace launchertest {

namespace {
constexpr const char *kAppKey = "Software\\BalvixClient";
}

pid_t StartProgram(const std::vector<std::string> &argv, const fs::path &errorLog)
{
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = errorLog.empty() ? "/dev/null" : errorLog.string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error)
        throw std::system_error(error, std::generic_category(), "cannot start " + argv.front());
    return pid;
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const std::vector<std::string> &argv, const fs::path &errorLog)
{
    return WaitForExit(StartProgram(argv, errorLog));
}

SigningKey::SigningKey(const fs::path &dir) : publicKey_(dir / "maker.pub"), secretKey_(dir / "maker.key")
{
    fs::create_directories(dir);
    if (RunProgram({"minisign", "-G", "-W", "-p", publicKey_.string(), "-s", secretKey_.string()}) != 0)
        throw std::runtime_error("minisign -G failed");
}

void SigningKey::Sign(const fs::path &file, const fs::path &signatureFile, const std::string &trustedComment,
                      bool legacy) const
{
    std::vector<std::string> argv = {"minisign", "-S", "-s", secretKey_.string(), "-m", file.string(),
                                     "-x", signatureFile.string(), "-t", trustedComment};
    if (legacy)
        argv.push_back("-l");
    if (RunProgram(argv) != 0)
        throw std::runtime_error("minisign -S failed for " + file.string());
}

std::string TrustedComment(const std::string &name, const std::string &version)
{
    return "file:" + name + " version:" + version;
}

Installation::Installation(const fs::path &dir) : dir_(dir)
{
    fs::create_directories(dir_);
}

void Installation::SetRepository(const std::string &base) const
{
    testsupport::WriteFile(dir_ / "unchanged.ini", "[update]\nrepository=" + base + "\n");
}

void Installation::Trust(const SigningKey &key) const
{
    fs::copy_file(key.PublicKeyFile(), dir_ / "update.pub", fs::copy_options::overwrite_existing);
}

void Installation::Stage(const std::string &name, const std::string &bytes, const SigningKey &key,
                         const std::string &version, bool legacy) const
{
    const fs::path staged = Staging() / (name + ".update");
    testsupport::WriteFile(staged, bytes);
    key.Sign(staged, Staging() / (name + ".minisig.update"), TrustedComment(name, version), legacy);
}

std::vector<std::string> Installation::StagedNames() const
{
    return NamesIn(Staging());
}

std::string Installation::ClientScript(const std::string &tag) const
{
    // Field 6 of /proc/<pid>/stat is the session id.
    return "#!/bin/sh\n"
           "args=$#\n"
           "set -- $(cat /proc/$$/stat)\n"
           "echo \"args=$args pid=$1 sid=$6 tag=" + tag + "\" >> '" + StartRecord().string() + "'\n";
}

void Installation::PlaceClient(const std::string &tag) const
{
    testsupport::WriteFile(File("Balvix"), ClientScript(tag));
    fs::permissions(File("Balvix"), fs::perms(0755));
}

std::vector<std::string> Installation::ClientStarts() const
{
    std::vector<std::string> lines;
    if (!fs::exists(StartRecord()))
        return lines;
    const std::string text = testsupport::ReadFile(StartRecord());
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void WriteDword(const std::string &name, uint32_t value)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, name, platform::REG_DWORD, platform::EncodeDword(value));
}

void WriteText(const std::string &name, const std::string &text)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, name, platform::REG_SZ, text);
}

void DeleteAppValue(const std::string &name)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->DeleteValue(kAppKey, name);
}

std::optional<platform::RegValue> ReadAppValue(const std::string &name)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
    if (!hive || !hive->KeyExists(kAppKey))
        return std::nullopt;
    return hive->ReadValue(kAppKey, name);
}

std::optional<uint32_t> ReadDwordValue(const std::string &name)
{
    const auto value = ReadAppValue(name);
    return value ? platform::DecodeDword(*value) : std::nullopt;
}

bool HiveExists()
{
    return fs::exists(platform::DefaultHivePath());
}

std::vector<std::string> NamesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms PermissionsOf(const fs::path &file)
{
    return fs::symlink_status(file).permissions() & fs::perms::all;
}

} // namespace launchertest
