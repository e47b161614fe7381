// The update repository's text rules on arbitrary text: line splitting,
// version order, blank lines, plain names, trusted comments and addresses.
// Besides crashes and undefined behaviour, it stops when a rule disagrees
// with a plain statement of it.
//   input: A, or "A\n@@\nB" (two texts to compare)
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "launcher/UpdateText.h"

namespace {

using fuzz::Require;

// Holds SplitLines and TakeLine to each other and to a count of breaks made here by hand. Text
// "a\r\nb" has one break and a tail, so both must give "a" and "b".
void CheckLines(std::string_view text)
{
    const auto lines = SplitLines(text);
    std::string joined, expected;
    for (const auto &line : lines) {
        Require(line.find_first_of("\r\n") == std::string::npos, "a line holding a line break");
        joined += line;
    }
    for (char c : text)
        if (c != '\r' && c != '\n')
            expected += c;
    Require(joined == expected, "lines lost or gained bytes");

    std::string_view rest = text;
    size_t count = 0;
    // TakeLine shortens rest and gives nothing once it is used up. The count is tested before
    // indexing, so a surplus line fails the check instead of reading past lines.
    while (const auto line = TakeLine(rest)) {
        Require(count < lines.size() && *line == lines[count], "taking lines one by one differs from splitting");
        ++count;
    }
    Require(count == lines.size(), "taking lines one by one differs from splitting");
    // One line per break (CR LF being one), and one more for text after the last.
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++breaks;
            // Only CR LF is a pair: "a\n\rb" has two breaks and must split into "a", an empty line
            // and "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    const bool tail = !text.empty() && text.back() != '\r' && text.back() != '\n';
    Require(lines.size() == breaks + (tail ? 1 : 0), "as many lines as breaks, and one for the text after the last");
}

// Versions compare byte by byte, not as numbers: "1.0.10" is not greater than "1.0.9", because '1'
// sorts below '9'. An empty b stands for nothing installed, and then no text is newer.
void CheckOrder(std::string_view a, std::string_view b)
{
    const std::basic_string_view<unsigned char> ua(reinterpret_cast<const unsigned char *>(a.data()), a.size());
    const std::basic_string_view<unsigned char> ub(reinterpret_cast<const unsigned char *>(b.data()), b.size());
    Require(IsOrdinalGreater(a, b) == (ua.compare(ub) > 0), "ordinal order is not byte order");
    Require(!(IsOrdinalGreater(a, b) && IsOrdinalGreater(b, a)), "each text greater than the other");
    Require(!IsOrdinalGreater(a, a), "a text greater than itself");
    Require(!IsNewerThanInstalled(a, ""), "newer than nothing installed");
    Require(IsNewerThanInstalled(a, b) == (!b.empty() && IsOrdinalGreater(a, b)), "newer is not greater");
}

void CheckNames(std::string_view a, std::string_view b)
{
    Require(IsPlainFileName(a) == (!a.empty() && a != "." && a != ".." && a.find('/') == std::string_view::npos &&
                                   a.find('\0') == std::string_view::npos),
            "plain names misjudged");
    // An empty text counts as blank, since the search finds nothing in it either; a CR does not.
    Require(IsBlankLine(a) == (a.find_first_not_of(" \t") == std::string_view::npos), "blank lines misjudged");
    const std::string address = ResourceAddress(a, b);
    // "https://" in any case stays https; anything else is fetched over http.
    std::string head(a.substr(0, 8));
    for (char &c : head)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    Require(address.starts_with(head == "https://" ? "https://" : "http://"), "an address without its scheme");
    Require(address.ends_with("/Balvix/update/" + std::string(b)), "an address without its resource");
}

// Rebuilds the comment from the parsed fields and wants it back byte for byte, so extra blanks or
// unknown fields can't be accepted and silently dropped.
void CheckTrustedComment(std::string_view comment)
{
    const auto parsed = ParseTrustedComment(comment);
    if (!parsed)
        return;
    Require(!parsed->File.empty() && !parsed->Version.empty(), "a comment without a name or version");
    for (char c : parsed->Version)
        Require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "a version with blanks or controls");
    std::string again = "file:" + parsed->File + " version:" + parsed->Version;
    if (parsed->Mode) {
        Require(*parsed->Mode <= 0777, "a mode with setuid, setgid or sticky bits");
        char mode[16];
        // Mode 0644 must have been written "0644", not "644". The bound checked above keeps this
        // at four digits, well within the buffer.
        std::snprintf(mode, sizeof mode, " mode:%04o", *parsed->Mode);
        again += mode;
    }
    Require(again == comment, "a comment read as something else than it says");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto parts = fuzz::Parts(data, size);
    const std::string_view a = parts[0];
    // Parts gives at least one part even for empty input, so parts[0] exists; without a separator,
    // b is a fixed version.
    const std::string_view b = parts.size() > 1 ? parts[1] : std::string_view("1.0.2");
    // Lines are checked on the whole input, separator included.
    CheckLines(std::string_view(reinterpret_cast<const char *>(data), size));
    CheckOrder(a, b);
    CheckNames(a, b);
    CheckTrustedComment(a);
    return 0;
}
