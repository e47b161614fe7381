// The password's XXencoded text form on arbitrary text: besides crashes and
// undefined behaviour, it stops when a decoded password is not as long as its
// length character says, when what follows the announced groups changes the
// result, or when a password encoded again does not decode to itself.
#include <string>

#include "FuzzSupport.h"
#include "client/core/PasswordText.h"

namespace {

constexpr std::string_view kAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The text form written the usual way: the last group padded with '+'.
std::string Encode(std::string_view bytes)
{
    std::string text(1, kAlphabet[bytes.size()]);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t carried = std::min<size_t>(3, bytes.size() - at);
        uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < carried ? static_cast<unsigned char>(bytes[at + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            text += k <= carried ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '+';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto password = DecodeTextPassword(text);
    if (text.empty()) {
        fuzz::Require(password && password->empty(), "an empty value is no empty password");
        return 0;
    }
    const size_t announced = kAlphabet.find(text[0]);
    fuzz::Require(password || announced == std::string_view::npos || text.size() < 1 + 4 * ((announced + 2) / 3) ||
                      text.substr(1, 4 * ((announced + 2) / 3)).find_first_not_of(kAlphabet) != std::string_view::npos,
                  "a text of the form was refused");
    if (!password)
        return 0;
    fuzz::Require(password->size() == announced, "a password not as long as announced");
    const size_t used = 1 + 4 * ((announced + 2) / 3);
    fuzz::Require(DecodeTextPassword(text.substr(0, used)) == password, "characters after the groups counted");
    fuzz::Require(DecodeTextPassword(std::string(text) + "\x01!") == password, "characters after the groups counted");
    fuzz::Require(DecodeTextPassword(Encode(*password)) == password, "a password encoded again decodes otherwise");
    return 0;
}
