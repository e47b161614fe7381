#pragma once
// A client session on a desktop whose compositor lists its windows (GNOME
// Shell, KWin): the window checks and the screenshot the desktop tests share.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ClientSession.h"
#include "DesktopWindows.h"

namespace e2e {

// Desktop: constructed from the session and args; has Windows(),
// Shown(title) and Screenshot(png).
template <class Desktop>
class CompositorSession : public ClientSession {
public:
    // entry: the menu entry the client's windows are to be tied to, as this
    // desktop names it.
    template <class... Args>
    CompositorSession(const std::vector<std::string> &providerOptions, std::string entry, Args &&...args)
        : ClientSession(providerOptions), entry_(std::move(entry)), desktop_(*this, std::forward<Args>(args)...)
    {
    }

    const Desktop &Compositor() const { return desktop_; }

    // Whether exactly one window has this title, shown and tied to the entry.
    bool ShownOnce(const std::string &title) const
    {
        const auto shown = desktop_.Shown(title);
        return shown.size() == 1 && shown[0].entry == entry_;
    }

    std::string Describe() const { return DescribeWindows(desktop_.Windows()) + AllLogs(); }

    // A picture of the desktop into BVX_SCREENSHOT_DIR, when it is set.
    void Screenshot(const std::string &name) const
    {
        if (const auto dir = ScreenshotDir()) {
            EXPECT_TRUE(desktop_.Screenshot(*dir / name)) << name;
        }
    }

private:
    const std::string entry_;
    Desktop desktop_;
};

} // namespace e2e
