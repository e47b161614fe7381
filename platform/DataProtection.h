#pragma once
// Per-user data protection: AES-256-GCM under a random 32-byte key kept in
// $XDG_DATA_HOME/BalvixClient/protect.key (~/.local/share when unset; file
// 0600, folder 0700, created once, atomically).
// Blob: "BVXP", version byte 1, 12-byte nonce, ciphertext, 16-byte tag.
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

// Encrypts for the current user, creating the key file when missing.
// Throws ProtectionError when the key cannot be read or created.
std::string ProtectData(std::string_view plain);
// The plain bytes, or nullopt when the blob is malformed, does not
// authenticate, or the key is missing or unreadable.
std::optional<std::string> UnprotectData(std::string_view blob);

} // namespace platform
