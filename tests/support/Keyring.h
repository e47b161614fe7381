#pragma once
// A real gnome-keyring-daemon on a session bus of the test's own, its login
// keyring made (at the first start) and unlocked with kKeyringPassword, and
// what the tests ask of it: the items of the client's schema (read with
// secret-tool), locking, and its unlock prompt (gcr-prompter) on an X server.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SessionBus.h"
#include "Subprocess.h"

namespace testsupport {

inline constexpr const char *kKeyringPassword = "keyring password";
inline constexpr const char *kKeySchema = "net.example.balvix.ProtectionKey";
inline constexpr const char *kKeyLabel = "Balvix: ключ сохранённого пароля";

class Keyring {
public:
    // Nothing runs until Start.
    Keyring(const SessionBus &bus, std::filesystem::path log) : bus_(bus), log_(std::move(log)) {}
    // Starts the daemon and waits until its login keyring is unlocked; false
    // (the log says why) when it is not. Without a login keyring (none made
    // before): waits until it owns its name, and it has no keyring to store in.
    bool Start(bool withLoginKeyring = true);
    void Stop() { daemon_.reset(); }
    void Signal(int signal) { daemon_->Signal(signal); }
    std::string Log() const;

    // Whether the default keyring is locked; nullopt when nobody answers.
    std::optional<bool> Locked() const;
    bool Lock() const;

    // The items of the client's schema as secret-tool lists them (unlocked
    // keyring only), their count, their removal, the secret of the one.
    std::string Items() const;
    int ItemCount() const;
    void ClearItems() const;
    std::optional<std::string> StoredSecret() const;
    // Stores bytes as the item of the key file at keyFile.
    bool StoreSecret(const std::string &bytes, const std::filesystem::path &keyFile) const;

    // From now on the keyring's unlock prompt comes up on display.
    void OfferPrompter(const std::string &display) const;
    // The prompt's window on display, empty while there is none.
    std::string PromptWindow(const std::string &display) const;
    // Types into the prompt: each command is xdotool's after the window.
    bool Answer(const std::string &display, const std::string &window,
                const std::vector<std::vector<std::string>> &commands) const;
    // The answers that unlock the keyring, and that dismiss the prompt.
    static std::vector<std::vector<std::string>> Unlocking();
    static std::vector<std::vector<std::string>> Dismissing();

private:
    const SessionBus &bus_;
    const std::filesystem::path log_;
    std::optional<Subprocess> daemon_;
};

} // namespace testsupport
