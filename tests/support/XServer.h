#pragma once
// An X server of the test's own (Xvfb) on a display it picks itself, for
// programs that show windows, message boxes or a tray.
#include <filesystem>
#include <string>

#include "Subprocess.h"

namespace testsupport {

class XServer {
public:
    // Its messages go to log (to the test's standard error when empty).
    explicit XServer(const std::filesystem::path &log = {});
    // ":N", for DISPLAY.
    const std::string &Display() const { return display_; }
    // True when a system tray (XEmbed) owns screen 0's tray selection, as a
    // program deciding whether there is a tray sees it.
    bool TraySelectionOwned() const;

private:
    Subprocess xvfb_;
    std::string display_;
};

} // namespace testsupport
