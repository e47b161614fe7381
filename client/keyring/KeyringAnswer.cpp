#include "client/keyring/KeyringAnswer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

using platform::ProtectionError;
using platform::TKeyStore;
using platform::TProtectionKey;

constexpr std::string_view kDigits = "0123456789abcdef";

class TAnsweredStore final : public TKeyStore {
public:
    TAnsweredStore(TFound found, std::string key, std::string place)
        : found_(found), key_(std::move(key)), place_(std::move(place))
    {
    }
    ~TAnsweredStore() override { std::memset(key_.data(), 0, key_.size()); }
    TFound Load(TProtectionKey &key) override
    {
        if (found_ == TFound::Key)
            key = TProtectionKey(std::string(key_));
        return found_;
    }
    TProtectionKey Create() override { throw ProtectionError("the keyring's answer makes no key"); }
    void Forget() override { throw ProtectionError("the keyring's answer forgets no key"); }
    std::string Place() const override { return place_; }

private:
    const TFound found_;
    std::string key_;
    const std::string place_;
};

std::optional<std::string> FromHex(std::string_view hex)
{
    if (hex.size() != 2 * TProtectionKey::kSize)
        return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const auto high = kDigits.find(hex[at]);
        const auto low = kDigits.find(hex[at + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace

std::string KeyringAnswerText(TKeyStore::TFound found, const TProtectionKey &key, const std::string &place)
{
    std::string text;
    switch (found) {
    case TKeyStore::TFound::Key:
        text = "key ";
        for (std::size_t at = 0; at < TProtectionKey::kSize; ++at) {
            text.push_back(kDigits[key.data()[at] >> 4]);
            text.push_back(kDigits[key.data()[at] & 15]);
        }
        break;
    case TKeyStore::TFound::None:
        text = "none";
        break;
    case TKeyStore::TFound::Unreadable:
        text = "unreadable";
        break;
    }
    // The place is one line, whatever it holds.
    std::string line = place;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text + "\nplace " + line + "\n";
}

std::optional<std::shared_ptr<TKeyStore>> StoreOfAnswer(std::string_view text)
{
    const auto end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view first = text.substr(0, end);
    std::string_view rest = text.substr(end + 1);
    constexpr std::string_view kPlace = "place ";
    if (!rest.starts_with(kPlace) || !rest.ends_with('\n') || rest.find('\n') != rest.size() - 1)
        return std::nullopt;
    const std::string place(rest.substr(kPlace.size(), rest.size() - kPlace.size() - 1));
    if (first == "none")
        return std::make_shared<TAnsweredStore>(TKeyStore::TFound::None, std::string(), place);
    if (first == "unreadable")
        return std::make_shared<TAnsweredStore>(TKeyStore::TFound::Unreadable, std::string(), place);
    if (!first.starts_with("key "))
        return std::nullopt;
    std::optional<std::string> key = FromHex(first.substr(4));
    if (!key)
        return std::nullopt;
    return std::make_shared<TAnsweredStore>(TKeyStore::TFound::Key, std::move(*key), place);
}

std::shared_ptr<TKeyStore> AskKeyringProgram(const std::filesystem::path &program, const std::filesystem::path &keyFile)
{
    const std::string what = program.string() + ": ";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw ProtectionError(what + "no pipe: " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its standard output is the pipe; its error is ours.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string path = program.string();
    std::string file = keyFile.string();
    std::vector<char *> argv{path.data(), file.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw ProtectionError(what + "cannot be started: " + std::strerror(spawned));
    }
    // An answer is two short lines: anything longer is none, and its writer
    // is not waited for.
    constexpr std::size_t kLongest = 4096;
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > kLongest) {
            kill(pid, SIGKILL);
            break;
        }
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::optional<std::shared_ptr<TKeyStore>> store = StoreOfAnswer(answer);
    std::memset(answer.data(), 0, answer.size());
    std::memset(buffer, 0, sizeof buffer);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !store)
        throw ProtectionError(what + "gave no answer");
    return *store;
}
