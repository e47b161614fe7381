/*
 * Parses minisign key and signature texts and checks Ed25519 signatures over data fed in pieces.
 * Parse picks the form from the two algorithm letters, and the presence of digest_ then carries
 * that choice: Add either hashes the bytes or collects them, and Verify checks the signature over
 * the digest or over the collected text. The order is Parse, Add as often as needed, then Verify
 * once. VerifyMinisign runs that sequence for data already in memory.
 */
#include "platform/Signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr size_t kSignatureSize = 64;

using Bytes = std::vector<uint8_t>;

// Strict base64: whole groups of four, padding only at the end.
std::optional<Bytes> DecodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos)
        return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<int>(text.size()));
    // EVP_DecodeBlock drops white space at the ends of its input, so the count falls short of the
    // full groups and such a line is refused here.
    if (decoded < 0 || static_cast<size_t>(decoded) != out.size())
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: the 100 characters of a signature line decode
    // to 75 bytes, and its one '=' cuts them to 74.
    out.resize(out.size() - padding);
    return out;
}

// The lines are views into text, which must outlive them. A final newline adds no empty line:
// "a\n" gives one line, "a\n\n" gives two.
std::vector<std::string_view> SplitTextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool VerifyEd25519(const std::array<uint8_t, 32> &publicKey, const uint8_t *signature, const uint8_t *message,
                   size_t size)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 takes a null pointer for an empty message only with size 0.
    static const uint8_t nothing = 0;
    // Only 1 means a match; a wrong signature gives 0 and an error may give a negative number,
    // which a plain truth test would accept.
    return EVP_DigestVerify(ctx.get(), signature, kSignatureSize, size ? message : &nothing, size) == 1;
}

} // namespace

std::vector<MinisignKey> ParseMinisignKeys(std::string_view text)
{
    std::vector<MinisignKey> keys;
    for (std::string_view line : SplitTextLines(text)) {
        if (line.starts_with(kUntrustedPrefix))
            continue;
        const auto raw = DecodeBase64(line);
        // A key is 2 algorithm letters, 8 bytes of key id and 32 of key, 42 in all. The letters
        // are "Ed" here even for keys whose signatures are of the prehashed form.
        if (!raw || raw->size() != 2 + 8 + 32 ||
            !std::equal(kLegacyAlgorithm.begin(), kLegacyAlgorithm.end(), raw->begin()))
            continue;
        MinisignKey key;
        std::copy_n(raw->begin() + 2, 8, key.keyId.begin());
        std::copy_n(raw->begin() + 10, 32, key.publicKey.begin());
        keys.push_back(key);
    }
    return keys;
}

std::optional<MinisignCheck> MinisignCheck::Parse(std::string_view signatureText)
{
    const auto lines = SplitTextLines(signatureText);
    // The order of lines is fixed: comment, signature, trusted comment, global signature. Lines
    // after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto signature = DecodeBase64(lines[1]);
    const auto global = DecodeBase64(lines[3]);
    if (!signature || signature->size() != 2 + 8 + kSignatureSize || !global || global->size() != kSignatureSize)
        return std::nullopt;

    const std::string_view algorithm(reinterpret_cast<const char *>(signature->data()), 2);
    const bool prehashed = algorithm == kPrehashedAlgorithm;
    if (!prehashed && algorithm != kLegacyAlgorithm)
        return std::nullopt;
    MinisignCheck check;
    if (prehashed) {
        check.digest_.reset(EVP_MD_CTX_new());
        if (!check.digest_ || EVP_DigestInit_ex(check.digest_.get(), EVP_blake2b512(), nullptr) != 1)
            return std::nullopt;
    }
    std::copy_n(signature->begin() + 2, 8, check.keyId_.begin());
    std::copy_n(signature->begin() + 10, kSignatureSize, check.signature_.begin());
    std::copy_n(global->begin(), kSignatureSize, check.global_.begin());
    // SplitTextLines has already taken off a CR, which would otherwise count as part of the
    // comment and break the global signature.
    check.trusted_ = lines[2].substr(kTrustedPrefix.size());
    return check;
}

void MinisignCheck::DigestDeleter::operator()(EVP_MD_CTX *ctx) const noexcept
{
    EVP_MD_CTX_free(ctx);
}

void MinisignCheck::Add(std::string_view bytes)
{
    // A failed update is only noted here; Verify then refuses the message whatever its signature
    // says.
    if (!digest_)
        message_.append(bytes);
    else if (EVP_DigestUpdate(digest_.get(), bytes.data(), bytes.size()) != 1)
        failed_ = true;
}

std::optional<std::string> MinisignCheck::Verify(const std::vector<MinisignKey> &keys)
{
    Bytes digest;
    if (digest_) {
        digest.resize(EVP_MAX_MD_SIZE);
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(digest_.get(), digest.data(), &size) != 1)
            failed_ = true;
        digest.resize(size);
        digest_.reset(); // one verdict per message
    }
    if (failed_)
        return std::nullopt;
    // An empty digest means the legacy form at this point: a finished BLAKE2b-512 digest has 64
    // bytes, and a failed one has returned above.
    const std::string_view message =
        digest.empty() ? std::string_view(message_)
                       : std::string_view(reinterpret_cast<const char *>(digest.data()), digest.size());
    // The global signature covers the 64 raw signature bytes followed directly by the trusted
    // comment without its prefix.
    Bytes signedComment(signature_.begin(), signature_.end());
    signedComment.insert(signedComment.end(), trusted_.begin(), trusted_.end());

    for (const MinisignKey &key : keys) {
        if (key.keyId != keyId_)
            continue;
        // Both signatures must verify under the same key. When one fails, the loop goes on, since
        // several keys may carry the same id.
        if (VerifyEd25519(key.publicKey, signature_.data(), reinterpret_cast<const uint8_t *>(message.data()),
                          message.size()) &&
            VerifyEd25519(key.publicKey, global_.data(), signedComment.data(), signedComment.size()))
            return trusted_;
    }
    return std::nullopt;
}

std::optional<std::string> VerifyMinisign(std::string_view data, std::string_view signatureText,
                                          const std::vector<MinisignKey> &keys)
{
    auto check = MinisignCheck::Parse(signatureText);
    if (!check)
        return std::nullopt;
    check->Add(data);
    return check->Verify(keys);
}

} // namespace platform
