#include "platform/DesktopKeyStore.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/KeyringNote.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The keyring, noted beside the key file before it is given a key.
class TNotedKeyringStore final : public TKeyStore {
public:
    explicit TNotedKeyringStore(fs::path keyFile) : keyFile_(std::move(keyFile)), keyring_(keyFile_) {}
    TFound Load(TProtectionKey &key) override { return keyring_.Load(key); }
    TProtectionKey Create() override
    {
        NoteKeyring(keyFile_);
        return keyring_.Create();
    }
    void Forget() override { keyring_.Forget(); }
    std::string Place() const override { return keyring_.Place(); }

private:
    const fs::path keyFile_;
    TKeyringStore keyring_;
};

// Stores the key file's key in the keyring, reads it back, notes that the
// keyring holds it and removes the file. False, with one line on standard
// error, when a step failed: the file then still holds the key.
bool MoveIntoKeyring(const TProtectionKey &key, const fs::path &keyFile)
{
    try {
        TKeyringStore keyring(keyFile);
        keyring.Store(key);
        TProtectionKey stored;
        if (keyring.Load(stored) != TKeyStore::TFound::Key ||
            std::memcmp(stored.data(), key.data(), TProtectionKey::kSize) != 0)
            throw ProtectionError("desktop keyring: the key read back is not the one stored");
        NoteKeyring(keyFile);
        if (!RemoveFile(keyFile)) {
            RemoveFile(KeyringNotePath(keyFile));
            throw ProtectionError("key file " + keyFile.string() + ": cannot be removed");
        }
        return true;
    } catch (const ProtectionError &error) {
        std::fprintf(
            stderr, "Balvix: the password key stays in the file %s: moving it into the desktop's keyring failed (%s)\n",
            keyFile.c_str(), error.what());
        return false;
    }
}

} // namespace

std::shared_ptr<TKeyStore> DesktopKeyStore(std::optional<fs::path> keyFile, std::chrono::milliseconds wait)
{
    const fs::path file = keyFile ? *keyFile : DefaultProtectionKeyPath();
    std::shared_ptr<TKeyStore> fileStore = KeyFileStore(file);
    TProtectionKey key;
    const TKeyStore::TFound inFile = LoadKeyFile(*fileStore, key);
    // Whatever is at the key file's name, a key or a damaged one, is the key
    // in use until it has moved.
    if (inFile == TKeyStore::TFound::Unreadable)
        return fileStore;
    if (!SecretServiceAnswers(wait))
        return KeyStoreWithoutSecretService(file);
    // A service without a keyring of its own would ask the user to make one:
    // the key stays where it is, as without a keyring.
    if (!KeyringNoted(file) && !DefaultKeyringExists())
        return fileStore;
    if (inFile == TKeyStore::TFound::Key && !MoveIntoKeyring(key, file))
        return fileStore;
    return std::make_shared<TNotedKeyringStore>(file);
}

} // namespace platform
