// The installation file reader on arbitrary text: besides crashes and
// undefined behaviour, it stops when a value breaks what callers rely on:
// at most 2047 bytes, no NUL, names matched without regard to ASCII case,
// valid UTF-8 text giving valid UTF-8 values, the same answer twice.
//   input: the text, or "SECTION\n@@\nKEY\n@@\nTEXT"
#include <string>

#include "FuzzSupport.h"
#include "platform/IniFile.h"

namespace {

const std::string kFallback = "\x01 fallback";

bool IsValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string AsciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

void Lookup(std::string_view text, std::string_view section, std::string_view key)
{
    const std::string value = platform::ReadIniText(text, section, key, kFallback);
    fuzz::Require(value.size() <= platform::kIniValueMax, "a value longer than 2047 bytes");
    fuzz::Require(value == kFallback || value.find('\0') == std::string::npos, "a value holding a NUL");
    fuzz::Require(platform::ReadIniText(text, section, key, kFallback) == value,
                  "the same lookup answered twice differently");
    fuzz::Require(platform::ReadIniText(text, AsciiUpper(section), AsciiUpper(key), kFallback) == value,
                  "names matched with regard to case");
    fuzz::Require(!IsValidUtf8(text) || value == kFallback || IsValidUtf8(value),
                  "a UTF-8 value cut inside a character");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto parts = fuzz::Parts(data, size);
    if (parts.size() == 3)
        Lookup(parts[2], parts[0], parts[1]);
    const std::string_view whole(reinterpret_cast<const char *>(data), size);
    Lookup(whole, "update", "repository");
    Lookup(whole, "servers", "server1");
    Lookup(whole, "ras", "entryname");
    return 0;
}
