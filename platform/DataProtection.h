#pragma once
// Per-user data protection: AES-256-GCM under a random 32-byte key from a key
// store; the standard store is the file $XDG_DATA_HOME/BalvixClient/protect.key
// (~/.local/share when unset; file 0600, folder 0700, created once, atomically).
// Blob: "BVXP", version byte 1, 12-byte nonce, ciphertext, 16-byte tag.
// Only a regular file of the user's own, without group or other permission
// bits and of the key's size, holds the key; it is opened without following
// a link and without blocking. Anything else there is a damaged key.
#include <cstddef>
#include <filesystem>
#include <memory>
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

// The key that protects the stored password, wiped from memory when dropped.
class TProtectionKey {
public:
    static constexpr std::size_t kSize = 32;
    TProtectionKey() = default;
    // bytes must be kSize long; they are moved in and the source left empty.
    explicit TProtectionKey(std::string &&bytes);
    TProtectionKey(TProtectionKey &&other) noexcept;
    TProtectionKey &operator=(TProtectionKey &&other) noexcept;
    ~TProtectionKey();
    // A second key of the same bytes (empty for an empty key).
    TProtectionKey Copy() const;
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes_.data()); }
    bool empty() const { return bytes_.empty(); }

private:
    std::string bytes_;
};

// Where the password's key is kept: the key file, or another store that a
// caller hands over (the desktop's keyring, a test's own). Used on one thread
// at a time.
class TKeyStore {
public:
    virtual ~TKeyStore() = default;
    enum class TFound {
        Key,        // key holds it
        None,       // no key was ever made here
        Unreadable, // something is there that is no usable key, or the store refuses it
    };
    // Throws ProtectionError when the store cannot be asked now (an I/O error).
    virtual TFound Load(TProtectionKey &key) = 0;
    // A fresh key, stored; when another process stored one meanwhile, that
    // one. Throws ProtectionError when none can be stored.
    virtual TProtectionKey Create() = 0;
    // Puts an unusable key out of the way, never deleting what may be a sound
    // key in the wrong place, so that Create can start afresh. Throws
    // ProtectionError when it cannot.
    virtual void Forget() = 0;
    // Where the key is kept, as the subscriber's messages name it.
    virtual std::string Place() const = 0;
};

// A fresh random key. Throws ProtectionError when the system has no random
// bytes to give.
TProtectionKey NewProtectionKey();

// Creates the folder of keyFile, private to the user (0700), when it is
// missing. Throws ProtectionError naming keyFile when it cannot.
void CreateKeyFolder(const std::filesystem::path &keyFile);

// The key file: a random 32-byte key in file (by default the user's
// DefaultProtectionKeyPath() as it is at each use), created once, atomically.
std::unique_ptr<TKeyStore> KeyFileStore(std::optional<std::filesystem::path> file = std::nullopt);

// What Unprotect found.
struct TUnprotected {
    std::optional<std::string> Plain; // the plain bytes when the blob opened
    // The key could not be had (missing, damaged, refused), as opposed to a
    // blob that is malformed or does not authenticate under a sound key.
    bool KeyUnreadable = false;
};

// Per-user data protection under the key of a store.
class TDataProtection {
public:
    explicit TDataProtection(std::shared_ptr<TKeyStore> keys) : keys_(std::move(keys)) {}
    // Encrypts, making a key when the store has none; an unusable key is
    // forgotten (see TKeyStore::Forget) and a new one made. Throws
    // ProtectionError when no key can be had.
    std::string Protect(std::string_view plain) const;
    // Changes nothing in the store.
    TUnprotected Unprotect(std::string_view blob) const;
    const TKeyStore &Keys() const { return *keys_; }

private:
    std::shared_ptr<TKeyStore> keys_;
};

// The protection of a standard installation: the key file.
TDataProtection FileProtection();

} // namespace platform
