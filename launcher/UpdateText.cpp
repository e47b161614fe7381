#include "launcher/UpdateText.h"

#include <algorithm>

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

bool IsOrdinalGreater(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

bool IsNewerThanInstalled(std::string_view server, std::string_view installed)
{
    return !installed.empty() && IsOrdinalGreater(server, installed);
}

std::string ResourceAddress(std::string_view base, std::string_view name)
{
    constexpr std::string_view scheme = "http://";
    std::string_view rest = base;
    if (rest.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), rest.begin(),
                   [](char s, char c) { return s == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }))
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
