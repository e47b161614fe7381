#include "launcher/UpdateText.h"

#include <algorithm>

std::optional<std::string_view> TakeLine(std::string_view &rest)
{
    if (rest.empty())
        return std::nullopt;
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos)
        rest = {};
    else
        rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    return line;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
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
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool IsNewerThanInstalled(std::string_view server, std::string_view installed)
{
    return !installed.empty() && IsOrdinalGreater(server, installed);
}

std::string ResourceAddress(std::string_view base, std::string_view name)
{
    constexpr std::string_view scheme = "http://";
    std::string_view rest = base;
    if (rest.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), rest.begin(), [](char s, char c) {
            return s == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }))
        rest.remove_prefix(scheme.size());
    std::string address(scheme);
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
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

bool IsVisible(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

// "0755": four octal digits whose value has no bits above 0777.
std::optional<unsigned> ParseMode(std::string_view text)
{
    if (text.size() != 4 || text.front() != '0')
        return std::nullopt;
    unsigned mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return mode;
}

} // namespace

std::optional<TTrustedComment> ParseTrustedComment(std::string_view comment)
{
    constexpr std::string_view kFile = "file:", kVersion = " version:", kMode = " mode:";
    if (!comment.starts_with(kFile))
        return std::nullopt;
    comment.remove_prefix(kFile.size());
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
    if (!comment.starts_with(kMode) || !(parsed.Mode = ParseMode(comment.substr(kMode.size()))))
        return std::nullopt;
    return parsed;
}
