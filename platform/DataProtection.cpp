#include "platform/DataProtection.h"

#include <fcntl.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Hive.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kMagic = "BVXP";
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = TProtectionKey::kSize;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kHeaderSize = 4 + 1 + kNonceSize;

// Overwrites secrets in a way the compiler keeps.
void Wipe(void *bytes, size_t size)
{
    explicit_bzero(bytes, size);
}

// Fills bytes from the kernel's random source; false when it has none.
bool RandomBytes(unsigned char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::getrandom(bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An AES-256-GCM context, wiped when dropped (it holds the expanded key).
class Gcm {
public:
    Gcm(const unsigned char *key, const unsigned char *nonce)
    {
        gcm_aes256_set_key(&ctx_, key);
        gcm_aes256_set_iv(&ctx_, kNonceSize, nonce);
    }
    ~Gcm() { Wipe(&ctx_, sizeof ctx_); }
    Gcm(const Gcm &) = delete;
    Gcm &operator=(const Gcm &) = delete;
    gcm_aes256_ctx *get() { return &ctx_; }

private:
    gcm_aes256_ctx ctx_;
};

using Key = TProtectionKey;

[[noreturn]] void FailOn(const fs::path &file, const std::string &what, int err)
{
    throw ProtectionError("key file " + file.string() + ": " + what + ": " + std::strerror(err));
}

// What a look at the key file found.
struct KeyFile {
    std::optional<Key> key; // set when the file holds a usable key
    bool damaged = false;   // something is there, but no key of ours
};

// Errors of open() that say what is at the name, not how the system fares:
// a symbolic link, a file we may not read, a socket or a device.
bool OpenFailsOnWhatIsThere(int err)
{
    return err == ELOOP || err == EACCES || err == EPERM || err == ENXIO || err == EISDIR || err == EWOULDBLOCK ||
           err == ENODEV || err == ETXTBSY;
}

// Only a regular file of this user's own, private to it, of the key's size
// holds a key. It is opened without following a link and without blocking
// (a FIFO there must not hang the start) and checked before it is read.
KeyFile ReadKeyFile(const fs::path &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return {};
        if (OpenFailsOnWhatIsThere(err))
            return {.key = std::nullopt, .damaged = true};
        FailOn(file, "cannot open", err);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        FailOn(file, "cannot inspect", errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(kKeySize))
        return {.key = std::nullopt, .damaged = true};

    std::string bytes(kKeySize + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            Wipe(bytes.data(), bytes.size());
            FailOn(file, "cannot read", err);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != kKeySize) {
        // Changed size since it was looked at: no key to trust.
        Wipe(bytes.data(), bytes.size());
        return {.key = std::nullopt, .damaged = true};
    }
    bytes.resize(kKeySize);
    return {.key = Key(std::move(bytes))};
}

void WriteAll(int fd, const unsigned char *bytes, size_t size, const fs::path &file)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FailOn(file, "cannot write", errno);
        done += static_cast<size_t>(n);
    }
}

void SyncFolder(const fs::path &folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a fresh key under a temporary name and links it to its final name.
// The link fails when another process got there first; then its key is the
// one everybody uses.
Key CreateKeyFile(const fs::path &file)
{
    const fs::path folder = file.parent_path();
    CreateKeyFolder(file);
    Key freshKey = NewProtectionKey();

    std::string temp = (folder / ".protect.key.XXXXXX").string();
    int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        FailOn(file, "cannot create a temporary file in " + folder.string(), errno);
    struct Cleanup {
        int fd;
        const std::string &path;
        ~Cleanup()
        {
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.c_str());
        }
    } cleanup{fd, temp};

    WriteAll(fd, freshKey.data(), kKeySize, file);
    if (::fsync(fd) != 0)
        FailOn(file, "cannot flush", errno);
    ::close(fd);
    cleanup.fd = -1;

    if (::link(temp.c_str(), file.c_str()) == 0) {
        SyncFolder(folder);
        return freshKey;
    }
    if (errno != EEXIST)
        FailOn(file, "cannot create", errno);
    KeyFile winner = ReadKeyFile(file);
    if (!winner.key)
        throw ProtectionError("key file " + file.string() + ": vanished or damaged while being created");
    return std::move(*winner.key);
}

// The key file. Whatever holds the key's name without being a usable key (a
// wrong size, a link, another owner, open to others) is moved aside, never
// deleted: it may be a sound key that a restore gave the wrong owner or mode.
class TKeyFileStore final : public TKeyStore {
public:
    explicit TKeyFileStore(std::optional<fs::path> file) : file_(std::move(file)) {}
    TFound Load(TProtectionKey &key) override
    {
        KeyFile found = ReadKeyFile(File());
        if (found.key) {
            key = std::move(*found.key);
            return TFound::Key;
        }
        return found.damaged ? TFound::Unreadable : TFound::None;
    }
    TProtectionKey Create() override { return CreateKeyFile(File()); }
    void Forget() override
    {
        const fs::path file = File();
        try {
            MoveAsideAsBroken(file);
        } catch (const std::system_error &error) {
            throw ProtectionError("key file " + file.string() + ": damaged and " + error.what());
        }
    }
    std::string Place() const override { return File().string(); }

private:
    // The default file is found anew each time, as the user's folders say then.
    fs::path File() const { return file_ ? *file_ : DefaultProtectionKeyPath(); }
    const std::optional<fs::path> file_;
};

unsigned char *Bytes(std::string &s)
{
    return reinterpret_cast<unsigned char *>(s.data());
}
const unsigned char *Bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

} // namespace

TProtectionKey::TProtectionKey(std::string &&bytes) : bytes_(std::move(bytes))
{
    bytes.clear();
}

TProtectionKey::TProtectionKey(TProtectionKey &&other) noexcept : bytes_(std::move(other.bytes_))
{
    other.bytes_.clear();
}

TProtectionKey &TProtectionKey::operator=(TProtectionKey &&other) noexcept
{
    Wipe(bytes_.data(), bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    return *this;
}

TProtectionKey::~TProtectionKey()
{
    Wipe(bytes_.data(), bytes_.size());
}

TProtectionKey TProtectionKey::Copy() const
{
    return empty() ? TProtectionKey() : TProtectionKey(std::string(bytes_));
}

TProtectionKey NewProtectionKey()
{
    std::string fresh(kKeySize, '\0');
    if (!RandomBytes(reinterpret_cast<unsigned char *>(fresh.data()), kKeySize))
        throw ProtectionError("no random bytes for a new password key");
    return Key(std::move(fresh));
}

void CreateKeyFolder(const fs::path &keyFile)
{
    const fs::path folder = keyFile.parent_path();
    std::error_code ec;
    if (fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        throw ProtectionError("key file " + keyFile.string() + ": cannot create folder " + folder.string() + ": " +
                              ec.message());
}

fs::path DefaultProtectionKeyPath()
{
    return DataHome() / "BalvixClient" / "protect.key";
}

std::unique_ptr<TKeyStore> KeyFileStore(std::optional<fs::path> file)
{
    return std::make_unique<TKeyFileStore>(std::move(file));
}

TDataProtection FileProtection()
{
    return TDataProtection(KeyFileStore());
}

std::string TDataProtection::Protect(std::string_view plain) const
{
    Key key;
    switch (keys_->Load(key)) {
    case TKeyStore::TFound::Key:
        break;
    case TKeyStore::TFound::Unreadable:
        keys_->Forget();
        [[fallthrough]];
    case TKeyStore::TFound::None:
        key = keys_->Create();
        break;
    }

    std::string blob(kHeaderSize + plain.size() + kTagSize, '\0');
    blob.replace(0, kMagic.size(), kMagic);
    blob[4] = static_cast<char>(kVersion);
    unsigned char *nonce = Bytes(blob) + 5;
    if (!RandomBytes(nonce, kNonceSize))
        throw ProtectionError("data protection: no random bytes for a nonce");

    Gcm gcm(key.data(), nonce);
    gcm_aes256_encrypt(gcm.get(), plain.size(), Bytes(blob) + kHeaderSize, Bytes(plain));
    gcm_aes256_digest(gcm.get(), kTagSize, Bytes(blob) + kHeaderSize + plain.size());
    return blob;
}

TUnprotected TDataProtection::Unprotect(std::string_view blob) const
{
    if (blob.size() < kHeaderSize + kTagSize || blob.substr(0, kMagic.size()) != kMagic ||
        static_cast<unsigned char>(blob[4]) != kVersion)
        return {};
    Key key;
    try {
        if (keys_->Load(key) != TKeyStore::TFound::Key)
            return {.Plain = std::nullopt, .KeyUnreadable = true};
    } catch (const ProtectionError &) {
        return {.Plain = std::nullopt, .KeyUnreadable = true};
    }

    const std::string_view nonce = blob.substr(5, kNonceSize);
    const std::string_view cipher = blob.substr(kHeaderSize, blob.size() - kHeaderSize - kTagSize);
    const std::string_view tag = blob.substr(blob.size() - kTagSize);
    std::string plain(cipher.size(), '\0');

    Gcm gcm(key.data(), Bytes(nonce));
    gcm_aes256_decrypt(gcm.get(), cipher.size(), Bytes(plain), Bytes(cipher));
    unsigned char computed[kTagSize];
    gcm_aes256_digest(gcm.get(), kTagSize, computed);
    // Compared in constant time; nothing decrypted leaves unless it authenticates.
    if (!memeql_sec(computed, Bytes(tag), kTagSize)) {
        Wipe(plain.data(), plain.size());
        return {};
    }
    return {.Plain = std::move(plain), .KeyUnreadable = false};
}

} // namespace platform
