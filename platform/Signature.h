#pragma once
// Minisign signatures, checked with OpenSSL's Ed25519. Both forms are
// understood: the prehashed "ED" (the signature covers the BLAKE2b-512 digest
// of the file) and the legacy "Ed" (the signature covers the file itself). A
// signature counts only when its key id names one of the trusted keys, the
// signature verifies under that key, and the global signature over the
// signature and the trusted comment verifies too.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MinisignKey {
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 32> publicKey{};
};

// Every public key in the text of a minisign public-key file: each line that
// decodes to an Ed25519 key. Comment lines and anything else are skipped.
std::vector<MinisignKey> ParseMinisignKeys(std::string_view text);

// The trusted comment of signatureText (the text of a .minisig file) when it
// is a valid signature of data under one of keys; nullopt when it is
// malformed, made by another key, or does not verify.
std::optional<std::string> VerifyMinisign(std::string_view data, std::string_view signatureText,
                                          const std::vector<MinisignKey> &keys);

} // namespace platform
