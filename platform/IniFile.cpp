#include "platform/IniFile.h"

#include <fstream>
#include <iterator>
#include <optional>

// How odd input is read (installations are edited by hand, so the reader is
// forgiving where the intent is clear and ignores what has no clear meaning):
// - Lines end in LF or CR LF; a lone CR inside a line is an ordinary blank.
// - Blanks are space, tab, CR, LF, VT and FF.
// - A comment is a line whose first non-blank character is ';'. A ';' later
//   in a line is part of the value ("a ; b" reads as "a ; b").
// - "[name]" opens a section; the name ends at the first ']' and text after
//   it is ignored. "[name" without a closing bracket still opens a section
//   named by the rest of the line: its keys must not fall into the section
//   above it, and the writer plainly meant that name.
// - Keys before the first section belong to no section and are never found.
// - A line without '=' (and not a header or comment) is ignored: it names no
//   value, so a lookup of it falls back, and a later "key=value" still counts.
// - "key=" gives the empty text, not the fallback: the key is there.
// - The key is the text before the first '='; the value is everything after
//   it, so "a=b=c" gives "b=c". An empty key name is never found.
// - A section that appears twice is read as one: the first "key=" in file
//   order wins, wherever it stands.
// - A value is cut at a NUL byte (callers hand values on as C strings) and
//   then to kIniValueMax bytes, backing off so as not to split a UTF-8
//   character.
// - An unreadable file (missing, a folder, no permission) gives the fallback.

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts value to kIniValueMax bytes. When the cut falls inside a UTF-8
// character, that character goes as a whole (at most 3 bytes back, so text
// that is not UTF-8 is cut where it stands).
std::string_view Limit(std::string_view value)
{
    if (value.size() <= kIniValueMax)
        return value;
    size_t end = kIniValueMax;
    size_t back = 0;
    while (back < 3 && end > 0 && IsUtf8Continuation(value[end])) {
        --end;
        ++back;
    }
    if (back > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0xC0)
        return value.substr(0, end);
    return value.substr(0, kIniValueMax);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The value of key in section of the text, or nothing when it is not there.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());

    bool inSection = false;
    while (!text.empty()) {
        const size_t lineEnd = text.find('\n');
        std::string_view line = Trim(text.substr(0, lineEnd));
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            line.remove_prefix(1);
            inSection = SameName(Trim(line.substr(0, line.find(']'))), section);
            continue;
        }
        if (!inSection)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        if (!name.empty() && SameName(name, key))
            return Unquote(Trim(line.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

std::string ReadIniString(const std::filesystem::path &file, std::string_view section, std::string_view key,
                          std::string_view fallback)
{
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text)
        return std::string(fallback);
    return ReadIniText(*text, section, key, fallback);
}

std::string ReadIniText(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback)
{
    std::optional<std::string_view> value = FindValue(text, section, key);
    if (!value)
        return std::string(fallback);
    return std::string(Limit(value->substr(0, value->find('\0'))));
}

} // namespace platform
