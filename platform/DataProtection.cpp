#include "platform/DataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kMagic = "BVXP";
constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kHeaderSize = 4 + 1 + kNonceSize;

// The key bytes, wiped from memory when dropped.
class Key {
public:
    Key() = default;
    explicit Key(std::string bytes) : bytes_(std::move(bytes)) {}
    Key(Key &&other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    Key &operator=(Key &&other) noexcept
    {
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
        return *this;
    }
    ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes_.data()); }

private:
    std::string bytes_;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw ProtectionError("data protection: out of memory");
    return ctx;
}

[[noreturn]] void FailOn(const fs::path &file, const std::string &what, int err)
{
    throw ProtectionError("key file " + file.string() + ": " + what + ": " + std::strerror(err));
}

// The key held by file, or nullopt when there is no such file.
std::optional<Key> ReadKeyFile(const fs::path &file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        FailOn(file, "cannot open", errno);
    }
    std::string bytes(kKeySize + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            FailOn(file, "cannot read", err);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != kKeySize) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
        throw ProtectionError("key file " + file.string() + ": holds " + (got > kKeySize ? "more" : "fewer") +
                              " than 32 bytes");
    }
    bytes.resize(kKeySize);
    return Key(std::move(bytes));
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
    std::error_code ec;
    if (fs::create_directories(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        throw ProtectionError("key file " + file.string() + ": cannot create folder " + folder.string() + ": " +
                              ec.message());

    std::string fresh(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), static_cast<int>(kKeySize)) != 1)
        throw ProtectionError("key file " + file.string() + ": no random bytes for a new key");
    Key freshKey(fresh);
    OPENSSL_cleanse(fresh.data(), fresh.size());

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
    std::optional<Key> winner = ReadKeyFile(file);
    if (!winner)
        throw ProtectionError("key file " + file.string() + ": vanished while being created");
    return std::move(*winner);
}

Key LoadOrCreateKey()
{
    const fs::path file = DefaultProtectionKeyPath();
    if (std::optional<Key> key = ReadKeyFile(file))
        return std::move(*key);
    return CreateKeyFile(file);
}

unsigned char *Bytes(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }
const unsigned char *Bytes(std::string_view s) { return reinterpret_cast<const unsigned char *>(s.data()); }

} // namespace

fs::path DefaultProtectionKeyPath() { return DataHome() / "BalvixClient" / "protect.key"; }

std::string ProtectData(std::string_view plain)
{
    if (plain.size() > static_cast<size_t>(INT_MAX) - kHeaderSize - kTagSize)
        throw ProtectionError("data protection: data too large");
    const Key key = LoadOrCreateKey();

    std::string blob(kHeaderSize + plain.size() + kTagSize, '\0');
    blob.replace(0, kMagic.size(), kMagic);
    blob[4] = static_cast<char>(kVersion);
    unsigned char *nonce = Bytes(blob) + 5;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        throw ProtectionError("data protection: no random bytes for a nonce");

    CipherContext ctx = NewContext();
    // A valid pointer even for empty input: OpenSSL rejects a null one.
    static const unsigned char kNothing = 0;
    const unsigned char *in = plain.empty() ? &kNothing : Bytes(plain);
    int outLen = 0;
    int finalLen = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), Bytes(blob) + kHeaderSize, &outLen, in, static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), Bytes(blob) + kHeaderSize + outLen, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            Bytes(blob) + kHeaderSize + plain.size()) != 1)
        throw ProtectionError("data protection: encryption failed");
    return blob;
}

std::optional<std::string> UnprotectData(std::string_view blob)
{
    if (blob.size() < kHeaderSize + kTagSize || blob.substr(0, kMagic.size()) != kMagic ||
        static_cast<unsigned char>(blob[4]) != kVersion || blob.size() > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    std::optional<Key> key;
    try {
        key = ReadKeyFile(DefaultProtectionKeyPath());
    } catch (const ProtectionError &) {
        return std::nullopt;
    }
    if (!key)
        return std::nullopt;

    const std::string_view nonce = blob.substr(5, kNonceSize);
    const std::string_view cipher = blob.substr(kHeaderSize, blob.size() - kHeaderSize - kTagSize);
    std::string tag(blob.substr(blob.size() - kTagSize));
    std::string plain(cipher.size(), '\0');

    CipherContext ctx = NewContext();
    static const unsigned char kNothing = 0;
    const unsigned char *in = cipher.empty() ? &kNothing : Bytes(cipher);
    unsigned char scratch[16];
    unsigned char *out = plain.empty() ? scratch : Bytes(plain);
    int outLen = 0;
    int finalLen = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), Bytes(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), out, &outLen, in, static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), Bytes(tag)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), out + outLen, &finalLen) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace platform
