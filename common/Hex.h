#pragma once
// Bytes as lower-case hexadecimal digits, two a byte, and back: the form of a
// digest on the wire and of a key between our own programs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

inline constexpr std::string_view kHexDigits = "0123456789abcdef";

inline std::string LowerHex(const unsigned char *bytes, std::size_t size)
{
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t at = 0; at < size; ++at) {
        hex += kHexDigits[bytes[at] >> 4];
        hex += kHexDigits[bytes[at] & 0x0F];
    }
    return hex;
}

// The bytes of exactly size bytes' worth of lower-case digits; nullopt for
// anything else.
inline std::optional<std::string> FromLowerHex(std::string_view hex, std::size_t size)
{
    if (hex.size() != 2 * size)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const std::size_t high = kHexDigits.find(hex[at]);
        const std::size_t low = kHexDigits.find(hex[at + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace shared
