// Cards in the encodings a service may send: the document's own declaration
// or byte-order mark decides, UTF-8 without one; values come out as UTF-8.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AccountCard.h"
#include "client/core/Account.h"

using namespace cards;

namespace {

// UTF-8 text (valid, as written in these tests) as UTF-16 code units.
std::u16string ToUtf16(const std::string &utf8)
{
    // Works only for valid UTF-8: continuation bytes are neither counted nor checked, and a
    // character cut short at the end would read past the string. Tests that need broken input
    // therefore add it after the conversion or do not convert at all.
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        // Needs to be unsigned, or the lead bytes of Cyrillic letters would be negative where char
        // is signed and pass for ASCII.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte: the mask is 0x1F for two bytes,
        // 0x0F for three and 0x07 for four.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        // Each further byte adds six bits. For Ё, the bytes D0 81 give 0x10 from the lead, then
        // 0x10 << 6 | 0x01 = 0x401.
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Characters beyond the basic plane need a surrogate pair. For U+1F642 the rest is 0xF642;
        // its upper ten bits give 0xD83D and its lower ten bits 0xDE42.
        if (code >= 0x10000) {
            code -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code >> 10));
            units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    return units;
}

// UTF-16 code units as bytes, with the byte-order mark in front.
std::string Utf16Bytes(const std::u16string &units, bool bigEndian)
{
    std::string bytes;
    // The mark goes through the same split as the text, so it comes out as FE FF or FF FE to match
    // the byte order. Units are written one by one without pairing, which lets a lone surrogate
    // through.
    for (char16_t unit : u"\uFEFF" + units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// UTF-8 text of ASCII and the Russian alphabet in windows-1251.
std::string ToWindows1251(const std::string &utf8)
{
    std::string bytes;
    // Reuses the UTF-16 conversion as a decoder, which is enough because the letters supported
    // here each fit in one unit. An emoji would arrive as two surrogates and be reported twice.
    for (char32_t code : ToUtf16(utf8)) {
        // The letters from А to я lie in one unbroken run in both sets, so 0x410 maps to 0xC0 and
        // 0x44F to 0xFF; Ё and ё lie outside it and need their own lines. A character without a
        // mapping fails the test and is left out of the result.
        if (code < 0x80)
            bytes += static_cast<char>(code);
        else if (code >= 0x410 && code <= 0x44F) // А..я
            bytes += static_cast<char>(0xC0 + (code - 0x410));
        else if (code == 0x401) // Ё
            bytes += '\xA8';
        else if (code == 0x451) // ё
            bytes += '\xB8';
        else
            ADD_FAILURE() << "no windows-1251 byte for U+" << std::hex << static_cast<unsigned>(code);
    }
    return bytes;
}

// The text with its one placeholder '@' replaced by a unit of our choice.
template <typename Text>
Text WithUnit(Text text, typename Text::value_type unit)
{
    // The text must contain an '@', because the position is not checked. The replacement is made
    // after the conversion, since the converters cannot produce an undefined byte or a lone
    // surrogate from valid text.
    text[text.find('@')] = unit;
    return text;
}

// The declaration is plain ASCII text and converts nothing by itself; the caller must bring the
// card into the encoding it names. An empty one leaves the decision to the byte-order mark or the
// UTF-8 default.
std::string CardWith(const std::string &declaration, const std::vector<std::string> &values = Values())
{
    return CardOf(values, {.declaration = declaration});
}

const std::string kBefore = "(before)";
const std::string kDeclared1251 = R"(<?xml version="1.0" encoding="windows-1251"?>)";
const std::string kDeclaredUtf16 = R"(<?xml version="1.0" encoding="UTF-16"?>)";
const std::string kFioWithEmoji = "Ёлкина Алёна 🙂";

struct EncodingCase {
    std::string name;
    std::string answer;
    int code;
    // For a refused card this is the value from before the call, as bad bytes must stop the
    // decoder before it stores a name.
    std::string fio; // and, when the card was read, the other fields as usual
};

std::vector<EncodingCase> EncodingCases()
{
    const std::vector<std::string> withPlaceholder = Values({{0, "Иванов @"}});
    // The invalid UTF-8 comes in several forms: C3 needs a continuation byte but 28 is '(', C0 AF
    // is '/' written in two bytes, ED A0 80 encodes the surrogate D800, and D0 is followed
    // directly by the next tag. Undeclared windows-1251 fails for a similar reason, since its
    // Cyrillic bytes do not form valid UTF-8 sequences.
    return {
        {"windows-1251 with a declaration", ToWindows1251(CardWith(kDeclared1251)), ACC_OK, kFio},
        {"windows-1251 declared in capitals",
         ToWindows1251(CardWith(R"(<?xml version='1.0' encoding='WINDOWS-1251' standalone='yes'?>)")), ACC_OK, kFio},
        {"windows-1251 with ё and Ё", ToWindows1251(CardWith(kDeclared1251, Values({{0, "Ёлкина Алёна"}}))), ACC_OK,
         "Ёлкина Алёна"},
        {"windows-1251 without a declaration is read as UTF-8", ToWindows1251(CardWith("")), ACC_BAD_FORMAT, kBefore},
        {"windows-1251 with a byte it does not define",
         WithUnit(ToWindows1251(CardWith(kDeclared1251, withPlaceholder)), '\x98'), ACC_BAD_FORMAT, kBefore},
        {"UTF-16 little-endian with a byte-order mark and a declaration",
         Utf16Bytes(ToUtf16(CardWith(kDeclaredUtf16)), false), ACC_OK, kFio},
        {"UTF-16 big-endian with a byte-order mark only", Utf16Bytes(ToUtf16(CardWith("")), true), ACC_OK, kFio},
        {"UTF-16 with a character beyond the basic plane",
         Utf16Bytes(ToUtf16(CardWith(kDeclaredUtf16, Values({{0, kFioWithEmoji}}))), false), ACC_OK, kFioWithEmoji},
        {"UTF-16 with a lone surrogate",
         Utf16Bytes(WithUnit(ToUtf16(CardWith(kDeclaredUtf16, withPlaceholder)), u'\xD800'), false), ACC_BAD_FORMAT,
         kBefore},
        {"UTF-8 without a declaration", CardWith(""), ACC_OK, kFio},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + CardWith(""), ACC_OK, kFio},
        {"UTF-8 with a character beyond the basic plane", CardWith("", Values({{0, kFioWithEmoji}})), ACC_OK,
         kFioWithEmoji},
        {"declared UTF-8 with an invalid byte",
         CardWith(R"(<?xml version="1.0" encoding="UTF-8"?>)", Values({{0, "Иванов \xC3\x28"}})), ACC_BAD_FORMAT,
         kBefore},
        {"a stray continuation byte", CardWith("", Values({{0, "Иванов \x80"}})), ACC_BAD_FORMAT, kBefore},
        {"an overlong form", CardWith("", Values({{0, "\xC0\xAF"}})), ACC_BAD_FORMAT, kBefore},
        {"an encoded surrogate", CardWith("", Values({{0, "\xED\xA0\x80"}})), ACC_BAD_FORMAT, kBefore},
        {"a character cut short", CardWith("", Values({{0, "Иванов \xD0"}})), ACC_BAD_FORMAT, kBefore},
        {"an encoding nobody knows", CardWith(R"(<?xml version="1.0" encoding="x-balvix-unknown"?>)"), ACC_BAD_FORMAT,
         kBefore},
    };
}

TEST(DecodeEncodings, TheDocumentsOwnEncodingDecides)
{
    for (const EncodingCase &c : EncodingCases()) {
        SCOPED_TRACE(c.name);
        TAccountData data{kBefore, kBefore, kBefore, kBefore, kBefore, kBefore};
        EXPECT_EQ(DecodeAccountAnswer(c.answer, data), c.code);
        EXPECT_EQ(data.FIO, c.fio);
        // After a failure only the code and FIO are compared.
        if (c.code == ACC_OK) {
            EXPECT_EQ(data.Rate, kRate);
            EXPECT_EQ(data.Deposit, kDeposit);
            EXPECT_EQ(data.Days, kDays);
            EXPECT_EQ(data.UID, kUid);
            EXPECT_EQ(data.NewsHref, kNews);
        }
    }
}

} // namespace
