// The configuration-file reader, on real files in a temporary folder.
#include "platform/IniFile.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using platform::ReadIniString;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct IniCase {
    const char *name;
    std::string text;
    std::string section;
    std::string key;
    // An empty string is a valid result of its own, as for a key with nothing after the equals
    // sign, so a failed lookup needs a value that no case stores.
    std::string expected; // kFallback when the lookup must fall back
};

void PrintTo(const IniCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kFallback = "<fallback>";

// Each lookup writes the text to a fresh folder that is removed on return, so no case can see the
// file of another.
std::string Lookup(const std::string &text, const std::string &section, const std::string &key,
                   const std::string &fallback = kFallback)
{
    TempDir dir;
    const auto file = dir.path() / "unchanged.ini";
    WriteFile(file, text);
    return ReadIniString(file, section, key, fallback);
}

class IniRules : public testing::TestWithParam<IniCase> {};

TEST_P(IniRules, ReadsValue)
{
    const IniCase &c = GetParam();
    EXPECT_EQ(Lookup(c.text, c.section, c.key), c.expected);
}

// The name says which rule a case pins down. Some rules work together: in quotes_after_trim the
// blanks go first and the quotes second, while blanks inside the quotes stay, as in
// double_quotes_removed. Where a key or section repeats, the first match in file order wins, yet a
// later block of the same section is still searched for keys that the earlier one lacks. In
// value_ends_at_nul the length 11 is needed because a plain literal would end at the NUL; it
// counts up to the d and leaves out the last line end.
const IniCase kCases[] = {
    {"plain", "[servers]\nserver1=10.0.0.1\n", "servers", "server1", "10.0.0.1"},
    {"no_final_line_end", "[servers]\nserver1=10.0.0.1", "servers", "server1", "10.0.0.1"},
    {"crlf_lines", "[servers]\r\nserver1=10.0.0.1\r\nserver2=b\r\n", "servers", "server1", "10.0.0.1"},
    {"mixed_line_ends", "[iis]\r\nx=1\n[servers]\r\nserver1=a\nserver2=b\r\n", "servers", "server2", "b"},
    {"section_case_ignored", "[SeRvErS]\nserver1=x\n", "servers", "server1", "x"},
    {"key_case_ignored", "[servers]\nSERVER1=x\n", "servers", "server1", "x"},
    {"lookup_case_ignored", "[servers]\nserver1=x\n", "SERVERS", "Server1", "x"},
    {"non_ascii_case_kept", "[Сервер]\nkey=x\n", "сервер", "key", kFallback},
    {"blanks_around_names_and_value", "  [  servers\t]  \n \t server1 \t=   x y  \t\n", "servers", "server1", "x y"},
    {"blank_inside_key_kept", "[servers]\nserver 1=x\n", "servers", "server 1", "x"},
    {"blank_inside_key_differs", "[servers]\nserver 1=x\n", "servers", "server1", kFallback},
    {"key_prefix_is_not_key", "[servers]\nserver10=x\n", "servers", "server1", kFallback},
    {"double_quotes_removed", "[s]\nk=\"  a b  \"\n", "s", "k", "  a b  "},
    {"single_quotes_removed", "[s]\nk='a b'\n", "s", "k", "a b"},
    {"quotes_after_trim", "[s]\nk =   \"x\"   \n", "s", "k", "x"},
    {"empty_quotes", "[s]\nk=\"\"\n", "s", "k", ""},
    {"mismatched_quotes_kept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
    {"opening_quote_only_kept", "[s]\nk=\"abc\n", "s", "k", "\"abc"},
    {"closing_quote_only_kept", "[s]\nk=abc'\n", "s", "k", "abc'"},
    {"lone_quote_kept", "[s]\nk=\"\n", "s", "k", "\""},
    {"inner_quotes_kept", "[s]\nk=\"a\"b\"\n", "s", "k", "a\"b"},
    {"comment_line_skipped", "[s]\n;k=commented\nk=real\n", "s", "k", "real"},
    {"indented_comment_skipped", "[s]\n   ;k=commented\n", "s", "k", kFallback},
    {"commented_section_skipped", ";[s]\nk=x\n", "s", "k", kFallback},
    {"semicolon_in_value_kept", "[s]\nk=a ; note\n", "s", "k", "a ; note"},
    {"bom_skipped", "\xEF\xBB\xBF[servers]\nserver1=x\n", "servers", "server1", "x"},
    {"bom_only_at_start", "[s]\n\xEF\xBB\xBFk=x\n", "s", "k", kFallback},
    {"first_key_wins", "[s]\nk=first\nk=second\n", "s", "k", "first"},
    {"first_key_wins_across_case", "[s]\nK=first\nk=second\n", "s", "k", "first"},
    {"repeated_section_read_as_one", "[s]\na=1\n[t]\nk=t\n[s]\nk=later\n", "s", "k", "later"},
    {"repeated_section_first_wins", "[S]\nk=first\n[t]\n[s]\nk=second\n", "s", "k", "first"},
    {"key_of_other_section", "[iis]\nserver1=x\n[servers]\nserver2=y\n", "servers", "server1", kFallback},
    {"missing_section", "[iis]\niisweb=x\n", "servers", "server1", kFallback},
    {"missing_key", "[servers]\nserver2=x\n", "servers", "server1", kFallback},
    {"key_before_any_section", "server1=x\n[servers]\nserver2=y\n", "servers", "server1", kFallback},
    {"line_without_equals_ignored", "[s]\nk\nk=x\n", "s", "k", "x"},
    {"line_without_equals_is_no_key", "[s]\nk\n", "s", "k", kFallback},
    {"empty_value_is_a_value", "[s]\nk=\n", "s", "k", ""},
    {"blank_value_is_empty", "[s]\nk=   \t\n", "s", "k", ""},
    {"equals_in_value_kept", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"empty_key_never_found", "[s]\n=x\n", "s", "", kFallback},
    {"unclosed_header_opens_section", "[iis]\nk=iis\n[servers\nk=servers\n", "servers", "k", "servers"},
    {"unclosed_header_ends_previous", "[iis]\n[servers\nk=servers\n", "iis", "k", kFallback},
    {"text_after_header_ignored", "[servers] ; account servers [1..3]\nserver1=x\n", "servers", "server1", "x"},
    {"header_ends_at_first_bracket", "[a]b]\nk=x\n", "a", "k", "x"},
    {"blank_lines_between", "\n\n[s]\n\n   \n\t\nk=x\n\n", "s", "k", "x"},
    {"utf8_value_kept", "[ras]\nentryname=Норвейн Инет\n", "ras", "entryname", "Норвейн Инет"},
    {"lone_cr_is_blank", "[s]\nk=x\r\r\n", "s", "k", "x"},
    {"value_ends_at_nul", std::string("[s]\nk=ab\0cd\n", 11), "s", "k", "ab"},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IniCase> &info) { return std::string(info.param.name); });

struct LengthCase {
    const char *name;
    std::string value;    // as written after "k="
    std::string expected; // what is read back
};

void PrintTo(const LengthCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fill constructor of std::string repeats a single byte; characters that take several bytes in
// UTF-8 need this loop.
std::string Repeat(const std::string &piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

class IniValueLength : public testing::TestWithParam<LengthCase> {};

TEST_P(IniValueLength, IsCut)
{
    const LengthCase &c = GetParam();
    // The line after the value shows that a long value neither swallows the next line nor lets it
    // leak into the result.
    const std::string read = Lookup("[s]\nk=" + c.value + "\nnext=1\n", "s", "k");
    // The sizes are compared on their own because a mismatch of one byte is hard to spot in a
    // printed text of about 2000 characters.
    EXPECT_EQ(read.size(), c.expected.size());
    EXPECT_EQ(read, c.expected);
    // The table writes its limit out as plain numbers; this ties the result to the constant that
    // callers use.
    EXPECT_LE(read.size(), platform::kIniValueMax);
}

// The limit is 2047 bytes, and a cut never leaves part of a UTF-8 character. In
// utf8_two_byte_split 1023 letters take 2046 bytes and one more would need 2048, so a byte stays
// unused; with an a in front the same 1023 letters end exactly at 2047. For the three-byte sign,
// 2045 + 3 = 2048 is too long and the sign is dropped, while 2044 + 3 = 2047 fits and only the
// second sign is lost.
const LengthCase kLengths[] = {
    {"under_limit", std::string(2046, 'a'), std::string(2046, 'a')},
    {"at_limit", std::string(2047, 'a'), std::string(2047, 'a')},
    {"one_over", std::string(2048, 'a'), std::string(2047, 'a')},
    {"far_over", std::string(100000, 'a'), std::string(2047, 'a')},
    // Quotes go first, then the cut: 2047 bytes inside quotes all come back.
    {"quoted_at_limit", "\"" + std::string(2047, 'q') + "\"", std::string(2047, 'q')},
    // A two-byte letter at bytes 2046..2047 would be split: it goes whole.
    {"utf8_two_byte_split", Repeat("ж", 1100), Repeat("ж", 1023)},
    {"utf8_two_byte_ends_at_limit", "a" + Repeat("ж", 1100), "a" + Repeat("ж", 1023)},
    // A three-byte character at 2045..2047 is dropped whole.
    {"utf8_three_byte_split", std::string(2045, 'a') + "€€", std::string(2045, 'a')},
    {"utf8_three_byte_ends_at_limit", std::string(2044, 'a') + "€€", std::string(2044, 'a') + "€"},
    // Bytes that are not UTF-8 are cut where they stand.
    {"not_utf8", std::string(3000, '\x80'), std::string(2047, '\x80')},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniValueLength, testing::ValuesIn(kLengths),
                         [](const testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

// An absent file, a folder and an empty file all end in the fallback, with no error for the caller
// to handle. An empty fallback is returned as well, so a caller that passes one cannot tell a
// missing key from an empty value.
TEST(IniFile, MissingOrUnreadableFileGivesFallback)
{
    TempDir dir;
    EXPECT_EQ(ReadIniString(dir.path() / "absent.ini", "s", "k", "none"), "none");
    EXPECT_EQ(ReadIniString(dir.path(), "s", "k", "none"), "none") << "a folder is no file";
    WriteFile(dir.path() / "empty.ini", "");
    EXPECT_EQ(ReadIniString(dir.path() / "empty.ini", "s", "k", "none"), "none");
    EXPECT_EQ(ReadIniString(dir.path() / "absent.ini", "s", "k", ""), "");
}

TEST(IniFile, FallbackIsReturnedAsGiven)
{
    // Trimming belongs to values read from the file; the blanks around a fallback survive.
    EXPECT_EQ(Lookup("[s]\n", "s", "k", "  127.0.0.1  "), "  127.0.0.1  ");
    EXPECT_EQ(Lookup("[s]\n", "s", "k", "Norvane Inet"), "Norvane Inet");
}

// The same path gives 111, then 222, then the fallback once the file is gone, so no earlier value
// may be kept between calls.
TEST(IniFile, FileIsReadAfreshOnEveryCall)
{
    TempDir dir;
    const auto file = dir.path() / "unchanged.ini";
    WriteFile(file, "[iis]\nphonesupport=111\n");
    EXPECT_EQ(ReadIniString(file, "iis", "phonesupport", "none"), "111");
    WriteFile(file, "[iis]\nphonesupport=222\n");
    EXPECT_EQ(ReadIniString(file, "iis", "phonesupport", "none"), "222");
    std::filesystem::remove(file);
    EXPECT_EQ(ReadIniString(file, "iis", "phonesupport", "none"), "none");
}

TEST(IniFile, ReadsAFullInstallationFile)
{
    // One file combines the rules tested singly above: a byte order mark directly before a
    // comment, CRLF line ends, blanks around the equals sign, both kinds of quotes and mixed case
    // in names.
    const std::string text = "\xEF\xBB\xBF; Balvix installation\r\n"
                             "[servers]\r\n"
                             "server1 = stat.example.net\r\n"
                             "server2 = 203.0.113.7\r\n"
                             "\r\n"
                             "[IIS]\r\n"
                             "iisweb=\"https://www.example.net/\"\r\n"
                             "privateweb='https://my.example.net/'\r\n"
                             "PhoneSupport = +7 (000) 000-00-00\r\n"
                             "[ras]\r\n"
                             "entryname = Norvane Inet 2\r\n"
                             "[update]\r\n"
                             "repository=http://update.example.net\r\n";
    TempDir dir;
    const auto file = dir.path() / "unchanged.ini";
    WriteFile(file, text);
    EXPECT_EQ(ReadIniString(file, "servers", "server1", "127.0.0.1"), "stat.example.net");
    EXPECT_EQ(ReadIniString(file, "servers", "server2", "127.0.0.1"), "203.0.113.7");
    // The section exists but holds only server1 and server2, so a missing number gives the
    // fallback; it does not slip to a neighbouring key.
    EXPECT_EQ(ReadIniString(file, "servers", "server3", "127.0.0.1"), "127.0.0.1");
    // The lookup in lower case has to find the section written as [IIS], and the quotes around the
    // value are gone from the result.
    EXPECT_EQ(ReadIniString(file, "iis", "iisweb", ""), "https://www.example.net/");
    EXPECT_EQ(ReadIniString(file, "iis", "privateweb", ""), "https://my.example.net/");
    // Both the section and the key differ in case from the file, while the blanks, brackets and
    // dashes inside the value come back untouched.
    EXPECT_EQ(ReadIniString(file, "iis", "phonesupport", "none"), "+7 (000) 000-00-00");
    EXPECT_EQ(ReadIniString(file, "ras", "entryname", "Norvane Inet"), "Norvane Inet 2");
    // The last section of the file is reached too, and the colon and slashes of the value have no
    // special meaning to the reader.
    EXPECT_EQ(ReadIniString(file, "update", "repository", ""), "http://update.example.net");
}

} // namespace
