#pragma once
// Where the password's key lives on this desktop: in the desktop's keyring
// when a Secret Service answers, in the key file otherwise.
//
// Which of the two holds the key is told by the key file's folder: the key
// file (protect.key) is the key while it exists; the note protect.keyring
// beside it says that the keyring holds the key. The note lives with the key
// file, so that whatever removes or restores the one does the same to the
// other, and it is read before the session bus is asked anything.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/DataProtection.h"
#include "platform/KeyringStore.h"

namespace platform {

// The key store of this desktop for keyFile (by default
// DefaultProtectionKeyPath() as it is now). Blocks (see KeyringStore.h): call
// it on a worker thread. wait bounds the question whether a Secret Service
// answers.
//  - A Secret Service answers without a default keyring, and the keyring
//    never held the key: the key file, as without a keyring (nobody is asked
//    to make a keyring for it).
//  - A Secret Service answers and the key file holds a key: the key moves into
//    the keyring. It is stored, read back and compared, the note is written,
//    and only then is the file removed. Should any step fail, one line on
//    standard error says so and the key file stays in use.
//  - A Secret Service answers otherwise: the keyring.
//  - None answers, the note is there and no key file: the keyring held the
//    key and cannot be asked now. The key counts as unreadable (the stored
//    password is lost, the other settings are not); no key file is made
//    unless the subscriber gives the password again: forgetting the key then
//    removes the note, and the new key goes into a key file, which moves into
//    the keyring at the first start that finds one answering.
//  - Otherwise: the key file, as without a keyring.
std::shared_ptr<TKeyStore> DesktopKeyStore(std::optional<std::filesystem::path> keyFile = std::nullopt,
                                           std::chrono::milliseconds wait = kSecretServiceWait);

} // namespace platform
