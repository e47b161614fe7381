#pragma once
// balvix-keyring, the client's go-between with the desktop's keyring, and
// what it answers. The client starts it with the key file's path; it takes
// the desktop's store of the password's key for that file (moving a key
// file's key into the keyring on the way, see platform/DesktopKeyStore.h),
// loads the key, writes the answer on its standard output and ends.
// libsecret, GLib's D-Bus and the wait for a locked keyring's unlock thus
// live in a process of their own, which the client's memory never holds.
//
// The answer, one line each: "key <64 hex digits>", "none" or "unreadable";
// then "place <where the key is kept, as the subscriber's messages name it>".
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DataProtection.h"

inline constexpr const char *kKeyringProgramName = "balvix-keyring";

// The answer's text.
std::string KeyringAnswerText(platform::TKeyStore::TFound found, const platform::TProtectionKey &key,
                              const std::string &place);

// A store that holds an answer: Load gives it; Create and Forget are not its
// to do (they throw ProtectionError). Null when text is no answer.
std::shared_ptr<platform::TKeyStore> StoreOfAnswer(std::string_view text);

// Runs program for keyFile and waits for its answer, however long the
// keyring takes. Throws ProtectionError when it cannot be run or gives no
// answer. Blocks: for a worker.
std::shared_ptr<platform::TKeyStore> AskKeyringProgram(const std::filesystem::path &program,
                                                       const std::filesystem::path &keyFile);
