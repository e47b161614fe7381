#include "platform/DesktopKeyStore.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/FileInstall.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kNoteText = "The key of the saved password is in the desktop's keyring.\n";

void Note(const fs::path &keyFile)
{
    CreateKeyFolder(keyFile);
    try {
        InstallFile(kNoteText, KeyringNotePath(keyFile), 0600);
    } catch (const std::system_error &error) {
        throw ProtectionError("key file " + keyFile.string() +
                              ": cannot note that the keyring holds the key: " + error.what());
    }
}

void Unnote(const fs::path &keyFile)
{
    if (!RemoveFile(KeyringNotePath(keyFile)))
        throw ProtectionError("key file " + keyFile.string() + ": cannot remove " + KeyringNotePath(keyFile).string());
}

// The keyring, noted beside the key file before it is given a key.
class TNotedKeyringStore final : public TKeyStore {
public:
    explicit TNotedKeyringStore(fs::path keyFile) : keyFile_(std::move(keyFile)) {}
    TFound Load(TProtectionKey &key) override { return keyring_.Load(key); }
    TProtectionKey Create() override
    {
        Note(keyFile_);
        return keyring_.Create();
    }
    void Forget() override { keyring_.Forget(); }
    std::string Place() const override { return keyring_.Place(); }

private:
    const fs::path keyFile_;
    TKeyringStore keyring_;
};

// The keyring held the key and does not answer. Its key counts as unreadable
// until it is forgotten by removing the note; then the key file serves.
class TAbsentKeyringStore final : public TKeyStore {
public:
    explicit TAbsentKeyringStore(fs::path keyFile) : keyFile_(std::move(keyFile)), file_(KeyFileStore(keyFile_)) {}
    TFound Load(TProtectionKey &key) override { return KeyringNoted(keyFile_) ? TFound::Unreadable : file_->Load(key); }
    TProtectionKey Create() override { return file_->Create(); }
    void Forget() override
    {
        if (KeyringNoted(keyFile_))
            Unnote(keyFile_);
        else
            file_->Forget();
    }
    std::string Place() const override { return KeyringNoted(keyFile_) ? KeyringPlace() : file_->Place(); }

private:
    const fs::path keyFile_;
    const std::unique_ptr<TKeyStore> file_;
};

// Stores the key file's key in the keyring, reads it back, notes that the
// keyring holds it and removes the file. False, with one line on standard
// error, when a step failed: the file then still holds the key.
bool MoveIntoKeyring(const TProtectionKey &key, const fs::path &keyFile)
{
    try {
        TKeyringStore keyring;
        keyring.Store(key);
        TProtectionKey stored;
        if (keyring.Load(stored) != TKeyStore::TFound::Key ||
            std::memcmp(stored.data(), key.data(), TProtectionKey::kSize) != 0)
            throw ProtectionError("desktop keyring: the key read back is not the one stored");
        Note(keyFile);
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

// What the key file holds; a failed read counts as a damaged key, which the
// key file's own use reports.
TKeyStore::TFound LoadKeyFile(TKeyStore &fileStore, TProtectionKey &key)
{
    try {
        return fileStore.Load(key);
    } catch (const ProtectionError &) {
        return TKeyStore::TFound::Unreadable;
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

std::shared_ptr<TKeyStore> KeyStoreWithoutSecretService(const fs::path &keyFile)
{
    std::shared_ptr<TKeyStore> fileStore = KeyFileStore(keyFile);
    TProtectionKey key;
    if (LoadKeyFile(*fileStore, key) == TKeyStore::TFound::None && KeyringNoted(keyFile))
        return std::make_shared<TAbsentKeyringStore>(keyFile);
    return fileStore;
}

} // namespace platform
