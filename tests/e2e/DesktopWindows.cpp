/*
 * Parses a compositor's tab-separated window lines into DesktopWindow values, which can then be
 * filtered by title or printed.
 */
#include "DesktopWindows.h"

namespace e2e {

std::vector<DesktopWindow> WindowsFromLines(const std::vector<std::string> &lines)
{
    std::vector<DesktopWindow> windows;
    for (const std::string &line : lines) {
        const size_t tab = line.find('\t');
        // Without a first tab, tab + 1 wraps to 0 and this search finds nothing either.
        const size_t tab2 = line.find('\t', tab + 1);
        if (tab == std::string::npos || tab2 == std::string::npos)
            continue;
        // "A<TAB>b<TAB>true" gives title A, entry b, hidden; a last field other than exactly
        // "true" counts as not hidden.
        windows.push_back({line.substr(0, tab), line.substr(tab + 1, tab2 - tab - 1), line.substr(tab2 + 1) == "true"});
    }
    return windows;
}

std::vector<DesktopWindow> ShownWindows(const std::vector<DesktopWindow> &windows, const std::string &title)
{
    std::vector<DesktopWindow> shown;
    for (const DesktopWindow &window : windows)
        if (window.title == title && !window.hidden)
            shown.push_back(window);
    return shown;
}

std::string DescribeWindows(const std::vector<DesktopWindow> &windows)
{
    std::string text = "windows:\n";
    for (const DesktopWindow &window : windows)
        text += "  \"" + window.title + "\" entry " + window.entry + (window.hidden ? " (hidden)" : "") + "\n";
    return text;
}

} // namespace e2e
