#pragma once
// What the client knows of the desktop's keyring without asking it: the note
// beside the key file (protect.keyring) that says the keyring holds the key,
// how the key's place is named to the subscriber, and the key store where no
// Secret Service answers. Nothing here talks to a bus or loads libsecret.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DataProtection.h"

namespace platform {

// How long the question whether a Secret Service answers may take: one that
// is started on demand gets this long to come up.
inline constexpr std::chrono::milliseconds kSecretServiceWait{10000};

// The keyring item's label, as a person finds it in Seahorse or KWallet.
inline constexpr const char *kKeyringItemLabel = "Balvix: ключ сохранённого пароля";

// The note beside keyFile that the desktop's keyring holds the key instead:
// protect.keyring.
std::filesystem::path KeyringNotePath(const std::filesystem::path &keyFile);
// Whether anything is at that note's name.
bool KeyringNoted(const std::filesystem::path &keyFile);
// Writes the note (0600, its folder made private). Throws ProtectionError.
void NoteKeyring(const std::filesystem::path &keyFile);

// Where the key is kept, as the subscriber's messages name it after "ключ
// защиты": "в связке ключей рабочего стола (запись «Balvix: ключ сохранённого
// пароля»)".
std::string KeyringPlace();

// What the key file holds; a failed read counts as a damaged key, which the
// key file's own use reports.
TKeyStore::TFound LoadKeyFile(TKeyStore &fileStore, TProtectionKey &key);

// The key store where no Secret Service answers, without asking the bus: the
// key file, or the keyring's key counted as unreadable when the note says
// that the keyring held it and no key file is there (forgetting that key
// removes the note; a new key then goes into the key file). Blocks no longer
// than a read of the key file.
std::shared_ptr<TKeyStore> KeyStoreWithoutSecretService(const std::filesystem::path &keyFile);

} // namespace platform
