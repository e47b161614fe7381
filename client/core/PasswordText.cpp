/*
 * Decodes the text form in one pass, checking the announced length against the text before reading
 * any group.
 */
#include "client/core/PasswordText.h"

#include <cstdint>

namespace {

constexpr std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int XXValue(char c)
{
    size_t at = kXXAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

std::optional<std::string> DecodeTextPassword(std::string_view text)
{
    if (text.empty())
        return std::string();
    const int length = XXValue(text[0]);
    if (length < 0)
        return std::nullopt;
    // Rounds up to whole groups: length 5 gives (5 + 2) / 3 = 2 groups, so eight characters must
    // follow.
    const size_t groups = (static_cast<size_t>(length) + 2) / 3;
    if (text.size() - 1 < 4 * groups)
        return std::nullopt;
    std::string bytes;
    for (size_t g = 0; g < groups; ++g) {
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k) {
            int sextet = XXValue(text[1 + 4 * g + k]);
            if (sextet < 0)
                return std::nullopt;
            bits = (bits << 6) | static_cast<uint32_t>(sextet);
        }
        // Four six-bit values make 24 bits, high byte first: "1Eq3o" announces 3 bytes and gives
        // "Cat".
        bytes += static_cast<char>((bits >> 16) & 0xFF);
        bytes += static_cast<char>((bits >> 8) & 0xFF);
        bytes += static_cast<char>(bits & 0xFF);
    }
    // Drops the last group's padding: for length 5, six bytes become five.
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}
