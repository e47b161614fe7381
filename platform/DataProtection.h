#pragma once
// Per-user data protection: AES-256-GCM under a random 32-byte key kept in
// $XDG_DATA_HOME/BalvixClient/protect.key (~/.local/share when unset; file
// 0600, folder 0700, created once, atomically).
// Blob: "BVXP", version byte 1, 12-byte nonce, ciphertext, 16-byte tag.
// Only a regular file of the user's own, without group or other permission
// bits and of the key's size, holds the key; it is opened without following
// a link and without blocking. Anything else there is a damaged key.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class ProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::filesystem::path DefaultProtectionKeyPath();

// Encrypts for the current user, creating the key file when missing. A
// damaged key is moved aside as "protect.key.broken-<UTC time>" (never
// deleted) and a new one made. Throws ProtectionError when the key can be
// neither read nor made.
std::string ProtectData(std::string_view plain);
// The plain bytes, or nullopt when the blob is malformed, does not
// authenticate, or the key is missing, unreadable or damaged. Changes no file.
std::optional<std::string> UnprotectData(std::string_view blob);

} // namespace platform
