/*
 * Leaves a marker beside the key file and chooses a key store by it when the keyring cannot be
 * asked. NoteKeyring writes the marker, and KeyStoreWithoutSecretService consults it only after
 * loading the key file gives None. The store it then returns looks for the marker again in Load,
 * Forget and Place, so once the marker is gone the same object serves the key file.
 */
#include "platform/KeyringNote.h"

#include <system_error>

#include "platform/FileInstall.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kNoteText = "The key of the saved password is in the desktop's keyring.\n";

void Unnote(const fs::path &keyFile)
{
    if (!RemoveFile(KeyringNotePath(keyFile)))
        throw ProtectionError("key file " + keyFile.string() + ": cannot remove " + KeyringNotePath(keyFile).string());
}

// The keyring held the key and does not answer. Its key counts as unreadable
// until it is forgotten by removing the note; then the key file serves.
class TAbsentKeyringStore final : public TKeyStore {
public:
    explicit TAbsentKeyringStore(fs::path keyFile) : keyFile_(std::move(keyFile)), file_(KeyFileStore(keyFile_)) {}
    TFound Load(TProtectionKey &key) override { return KeyringNoted(keyFile_) ? TFound::Unreadable : file_->Load(key); }
    // Does not look at the note: call Forget first, or Load keeps answering Unreadable after the
    // new key is written.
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

} // namespace

fs::path KeyringNotePath(const fs::path &keyFile)
{
    // Only the extension changes, on a copy: protect.key gives protect.keyring.
    return fs::path(keyFile).replace_extension(".keyring");
}

bool KeyringNoted(const fs::path &keyFile)
{
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(KeyringNotePath(keyFile), ec).type();
    // The link itself is examined, so a dangling one counts as a note; none, a failed query,
    // counts as no note.
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

void NoteKeyring(const fs::path &keyFile)
{
    CreateKeyFolder(keyFile);
    try {
        InstallFile(kNoteText, KeyringNotePath(keyFile), 0600);
    } catch (const std::system_error &error) {
        throw ProtectionError("key file " + keyFile.string() +
                              ": cannot note that the keyring holds the key: " + error.what());
    }
}

std::string KeyringPlace()
{
    return std::string("в связке ключей рабочего стола (запись «") + kKeyringItemLabel + "»)";
}

TKeyStore::TFound LoadKeyFile(TKeyStore &fileStore, TProtectionKey &key)
{
    try {
        return fileStore.Load(key);
    } catch (const ProtectionError &) {
        return TKeyStore::TFound::Unreadable;
    }
}

std::shared_ptr<TKeyStore> KeyStoreWithoutSecretService(const fs::path &keyFile)
{
    std::shared_ptr<TKeyStore> fileStore = KeyFileStore(keyFile);
    TProtectionKey key;
    // A damaged key file gives Unreadable, not None, so the key file's store is returned even when
    // a note exists.
    if (LoadKeyFile(*fileStore, key) == TKeyStore::TFound::None && KeyringNoted(keyFile))
        return std::make_shared<TAbsentKeyringStore>(keyFile);
    return fileStore;
}

} // namespace platform
