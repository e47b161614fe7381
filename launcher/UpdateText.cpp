/*
 * Splits, compares, builds and parses the short texts that describe an update, in functions that
 * share no state. The parsers cut each matched piece off the front of a string_view, so every step
 * sees only what is left, and they return nullopt instead of a partial result. SplitLines loops
 * over TakeLine, and ParseListComment hands its time to ParseIsoUtcTime. ReleaseFiles applies
 * neither IsBlankLine nor IsPlainFileName to the names it gets, so that filtering is up to the
 * caller.
 */
#include "launcher/UpdateText.h"

#include <algorithm>
#include <cstdio>
#include <set>

// The returned view points into the same characters as rest and is valid only as long as they are.
std::optional<std::string_view> TakeLine(std::string_view &rest)
{
    if (rest.empty())
        return std::nullopt;
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    // For "a\r\nb" end is 1 and three characters go, leaving "b". For "a\n\nb" only two go, so the
    // next call returns an empty line. A CR as the last character compares unequal to the pair and
    // goes alone.
    if (end == std::string_view::npos)
        rest = {};
    else
        rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    return line;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    // The condition tests the optional, not the line, so an empty line does not end the loop.
    while (const auto line = TakeLine(text))
        lines.emplace_back(*line);
    return lines;
}

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsOrdinalGreater(std::string_view a, std::string_view b)
{
    // The ranges are swapped because a > b is b < a. Digits are not read as numbers: "1.10" is not
    // greater than "1.9", since '1' sorts below '9'.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool IsNewerThanInstalled(std::string_view server, std::string_view installed)
{
    return !installed.empty() && IsOrdinalGreater(server, installed);
}

namespace {

// Takes a scheme (any case) off the front of text; true when it was there.
bool TakeScheme(std::string_view &text, std::string_view scheme)
{
    // The size test must come first, or std::equal could read past the end of text. Only text is
    // lowered, so scheme has to be passed in lower case.
    if (text.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), text.begin(), [](char s, char c) {
            return s == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }))
        return false;
    text.remove_prefix(scheme.size());
    return true;
}

} // namespace

std::string ResourceAddress(std::string_view base, std::string_view name)
{
    std::string_view rest = base;
    // curl checks an https server's certificate against the system's store.
    const bool secure = TakeScheme(rest, "https://");
    if (!secure)
        TakeScheme(rest, "http://");
    std::string address = secure ? "https://" : "http://";
    // curl would read "http:///Balvix/..." as the host "Balvix".
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        address += "localhost";
    address += rest;
    address += "/Balvix/update/";
    address += name;
    return address;
}

bool IsPlainFileName(std::string_view name)
{
    // NUL is searched for as a char because the literal "\0" would convert to an empty view, which
    // is found in every name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

bool IsVisible(char c)
{
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below;
    // unsigned, UTF-8 letters count as visible.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

// "0755": four octal digits whose value has no bits above 0777 and no write
// bit for group or others, so that no other user may rewrite the program.
std::optional<unsigned> ParseMode(std::string_view text)
{
    if (text.size() != 4 || text.front() != '0')
        return std::nullopt;
    unsigned mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        // "0755" runs through 0, 7, 61 and 493, which is octal 755.
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    // "0775" has the group's write bit 020 set and is refused.
    if (mode & 022)
        return std::nullopt;
    return mode;
}

} // namespace

std::optional<TTrustedComment> ParseTrustedComment(std::string_view comment)
{
    constexpr std::string_view kFile = "file:", kVersion = " version:", kMode = " mode:";
    if (!comment.starts_with(kFile))
        return std::nullopt;
    comment.remove_prefix(kFile.size());
    // The first " version:" ends the name, so a name may hold spaces: "file:my app version:1.2"
    // gives "my app" and "1.2".
    const size_t versionAt = comment.find(kVersion);
    if (versionAt == std::string_view::npos)
        return std::nullopt;
    TTrustedComment parsed;
    parsed.File = comment.substr(0, versionAt);
    comment.remove_prefix(versionAt + kVersion.size());

    const auto versionEnd =
        static_cast<size_t>(std::find_if_not(comment.begin(), comment.end(), IsVisible) - comment.begin());
    parsed.Version = comment.substr(0, versionEnd);
    comment.remove_prefix(versionEnd);
    if (parsed.File.empty() || parsed.Version.empty())
        return std::nullopt;
    if (comment.empty())
        return parsed;
    // ParseMode gets all that is left and wants exactly four characters, so nothing may follow the
    // mode. A bad mode refuses the whole comment instead of counting as absent.
    if (!comment.starts_with(kMode) || !(parsed.Mode = ParseMode(comment.substr(kMode.size()))))
        return std::nullopt;
    return parsed;
}

namespace {

// Exactly digits decimal digits at the front of text, taken off it.
std::optional<int> TakeNumber(std::string_view &text, size_t digits)
{
    // On failure text is left untouched. The value is not guarded against overflow, so digits must
    // stay small; the callers pass 2 or 4.
    if (text.size() < digits)
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return value;
}

bool TakeChar(std::string_view &text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::optional<std::chrono::sys_seconds> ParseIsoUtcTime(std::string_view text)
{
    using namespace std::chrono;
    // Each take relies on the ones before it having removed their part, so the order must stay. A
    // failed take is caught by the single test after the last one.
    const auto year = TakeNumber(text, 4);
    const bool dash1 = TakeChar(text, '-');
    const auto month = TakeNumber(text, 2);
    const bool dash2 = TakeChar(text, '-');
    const auto day = TakeNumber(text, 2);
    const bool t = TakeChar(text, 'T');
    const auto hour = TakeNumber(text, 2);
    const bool colon1 = TakeChar(text, ':');
    const auto minute = TakeNumber(text, 2);
    const bool colon2 = TakeChar(text, ':');
    const auto second = TakeNumber(text, 2);
    const bool z = TakeChar(text, 'Z');
    if (!year || !month || !day || !hour || !minute || !second || !dash1 || !dash2 || !t || !colon1 || !colon2 || !z ||
        !text.empty())
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // This must precede the conversion to sys_days, which would turn 2023-02-29 into 1 March. A
    // leap second, 60, is refused.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
}

std::string IsoUtcTime(std::chrono::sys_seconds time)
{
    using namespace std::chrono;
    // floor, unlike a truncating cast, keeps times before 1970 on their own day: -1 second gives
    // 1969-12-31T23:59:59Z.
    const auto days = floor<std::chrono::days>(time);
    const year_month_day date(days);
    const hh_mm_ss clock(time - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string RussianDate(std::chrono::sys_seconds time)
{
    // The day is the UTC one, with no shift to the local zone.
    const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(time));
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

std::optional<TListComment> ParseListComment(std::string_view comment)
{
    constexpr std::string_view kVersion = "list version:", kExpires = " expires:";
    if (!comment.starts_with(kVersion))
        return std::nullopt;
    comment.remove_prefix(kVersion.size());
    const size_t expiresAt = comment.find(kExpires);
    // Position 0 means that the version is empty.
    if (expiresAt == std::string_view::npos || expiresAt == 0)
        return std::nullopt;
    const std::string_view version = comment.substr(0, expiresAt);
    if (!std::all_of(version.begin(), version.end(), IsVisible))
        return std::nullopt;
    const auto expires = ParseIsoUtcTime(comment.substr(expiresAt + kExpires.size()));
    if (!expires)
        return std::nullopt;
    return TListComment{std::string(version), *expires};
}

std::optional<std::vector<std::string>> ReleaseFiles(const std::vector<std::string> &names)
{
    constexpr std::string_view kSignature = ".minisig";
    const std::set<std::string, std::less<>> listed(names.begin(), names.end());
    std::vector<std::string> files;
    std::set<std::string, std::less<>> covered;
    for (const auto &name : names) {
        // The covered test keeps a name listed twice from being returned twice.
        if (listed.contains(name + std::string(kSignature)) && !covered.contains(name)) {
            files.push_back(name);
            covered.insert(name);
        }
    }
    // A second pass is needed because a signature may be listed before its file, so covered has to
    // be complete first.
    for (const auto &name : names) {
        // ends_with is tested first so that the subtraction cannot wrap around on a short name. A
        // lone "b.minisig" without "b" fails the whole list.
        const bool isSignature = name.ends_with(kSignature) &&
                                 covered.contains(std::string_view(name).substr(0, name.size() - kSignature.size()));
        if (!covered.contains(name) && !isSignature)
            return std::nullopt;
    }
    // An empty list also ends here and gives an empty vector, not nullopt.
    return files;
}
