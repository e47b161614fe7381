/*
 * Hashes a string's bytes with OpenSSL in one call and returns the 16-byte digest as 32 lowercase
 * hex digits.
 */
#include "client/Umd5.h"

#include <openssl/evp.h>

#include <stdexcept>

std::string Md5Hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
        throw std::runtime_error("MD5 is not available");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x3A becomes "3a".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}
