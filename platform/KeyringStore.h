#pragma once
// The password's key in the desktop's keyring: the freedesktop Secret Service
// (org.freedesktop.secrets on the session bus: GNOME Keyring, KWallet,
// KeePassXC), reached through libsecret.
//
// One item a key file, labelled "Balvix: ключ сохранённого пароля", of the
// schema net.example.balvix.ProtectionKey with the attributes
// purpose=password-key and key-file=<the key file's path>,
// holds the 32 key bytes as a binary secret (content type
// application/octet-stream). The keyring is the user's own, so no user name
// is among the attributes.
//
// Every call here blocks: it talks over D-Bus, and a locked keyring asks the
// user for its password and waits for the answer however long that takes.
// Call them on a worker thread, never on the UI thread. Each call runs
// libsecret on a main context of its own on the calling thread: no GLib main
// loop of another thread is used. The session bus is found as BusAddress.h
// says (no bus is ever launched), and losing it never ends the program.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DataProtection.h"
#include "platform/KeyringNote.h"

namespace platform {

// Whether a Secret Service answers on the session bus within wait: its name
// is owned, or the bus starts its program on demand, and it answers a ping.
// No bus, no such service, or one that stays silent is false. Blocks up to
// about wait (the bus daemon itself is trusted to answer at once).
bool SecretServiceAnswers(std::chrono::milliseconds wait = kSecretServiceWait);

// Whether the Secret Service has a default keyring (locked or not): storing
// in it never asks the user to make one. Blocks like the calls below.
bool DefaultKeyringExists();

// The key in the keyring.
//  Load: Key; None when there is no item; Unreadable when an item is there
//   but holds no 32-byte key, or its keyring stays locked (the user dismissed
//   the keyring's question, or there is nobody to ask). Throws ProtectionError
//   when the service cannot be asked now (no bus, no service, an error).
//  Create: a fresh key is stored in the default keyring (replacing an item of
//   ours) and read back: when another process stored its key meanwhile, that
//   one is the key.
//  Forget: deletes the items of ours that the keyring lets go: an item that
//   holds no 32-byte key is no sound key anywhere, so nothing is lost. A
//   locked item stays; Create replaces it once the keyring is unlocked.
class TKeyringStore final : public TKeyStore {
public:
    // The item of the key file at keyFile (by default DefaultProtectionKeyPath()).
    explicit TKeyringStore(std::filesystem::path keyFile = DefaultProtectionKeyPath()) : keyFile_(std::move(keyFile)) {}
    TFound Load(TProtectionKey &key) override;
    TProtectionKey Create() override;
    void Forget() override;
    std::string Place() const override;
    // Stores key as the item (replacing one of ours). Throws ProtectionError.
    void Store(const TProtectionKey &key);

private:
    const std::filesystem::path keyFile_;
};

} // namespace platform
