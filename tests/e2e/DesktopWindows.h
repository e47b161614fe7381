#pragma once
// The windows a compositor lists (GNOME Shell, KWin), read the same way.
#include <string>
#include <vector>

namespace e2e {

struct DesktopWindow {
    std::string title;
    // The menu entry the desktop ties it to ("window:N" on GNOME for none;
    // without ".desktop" on Plasma).
    std::string entry;
    // Hidden or minimised.
    bool hidden = false;
};

// Windows from lines "title<TAB>entry<TAB>hidden" ("true" when hidden);
// other lines are skipped.
std::vector<DesktopWindow> WindowsFromLines(const std::vector<std::string> &lines);
// Those of windows with this title that are not hidden.
std::vector<DesktopWindow> ShownWindows(const std::vector<DesktopWindow> &windows, const std::string &title);
// The windows, one a line, for a failed test's message.
std::string DescribeWindows(const std::vector<DesktopWindow> &windows);

} // namespace e2e
