#pragma once
// Minisign signatures, checked with OpenSSL's Ed25519. Both forms are
// understood: the prehashed "ED" (the signature covers the BLAKE2b-512 digest
// of the file) and the legacy "Ed" (the signature covers the file itself). A
// signature counts only when its key id names one of the trusted keys, the
// signature verifies under that key, and the global signature over the
// signature and the trusted comment verifies too.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's EVP_MD_CTX, kept out of this header.
struct evp_md_ctx_st;

namespace platform {

struct MinisignKey {
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 32> publicKey{};
};

// Every public key in the text of a minisign public-key file: each line that
// decodes to an Ed25519 key. Comment lines and anything else are skipped.
std::vector<MinisignKey> ParseMinisignKeys(std::string_view text);

// One signature checked against a message that arrives in pieces, so that a
// large file of the prehashed form is never held whole. The legacy form signs
// the message itself and keeps all of it until Verify: its caller bounds it.
class MinisignCheck {
public:
    // nullopt when signatureText is not a minisign signature of either form.
    static std::optional<MinisignCheck> Parse(std::string_view signatureText);
    // The message's next bytes.
    void Add(std::string_view bytes);
    // The trusted comment when the message added so far, in full, is signed
    // under one of keys; nullopt otherwise. Called once per message.
    std::optional<std::string> Verify(const std::vector<MinisignKey> &keys);

private:
    MinisignCheck() = default;
    struct DigestDeleter {
        void operator()(::evp_md_ctx_st *ctx) const noexcept;
    };
    std::array<uint8_t, 8> keyId_{};
    std::array<uint8_t, 64> signature_{};
    std::array<uint8_t, 64> global_{};
    std::string trusted_;
    std::unique_ptr<::evp_md_ctx_st, DigestDeleter> digest_; // the prehashed form's BLAKE2b-512
    std::string message_;                                    // the legacy form's whole message
    bool failed_ = false;
};

// The trusted comment of signatureText (the text of a .minisig file) when it
// is a valid signature of data under one of keys; nullopt when it is
// malformed, made by another key, or does not verify.
std::optional<std::string> VerifyMinisign(std::string_view data, std::string_view signatureText,
                                          const std::vector<MinisignKey> &keys);

} // namespace platform
