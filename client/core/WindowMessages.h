#pragma once
// The main window's messages and the small interface through which code
// without a GUI posts them. A message posted here is handled later on the UI
// thread; everything written before the post is visible to the handler.
#include <cstdint>

constexpr unsigned WM_USER = 0x400;
constexpr unsigned WM_ACCOUNTUPDATE = WM_USER + 100; // 0x464
constexpr unsigned WM_DIALCONTROLS = WM_USER + 146;  // 0x492; wParam 1 enable, 0 disable
constexpr unsigned WM_LINKDOWN = WM_USER + 220;      // 0x4DC
constexpr unsigned WM_LINKUP = WM_USER + 221;        // 0x4DD

class TMessageTarget {
public:
    virtual void PostMessage(unsigned message, intptr_t wParam = 0, intptr_t lParam = 0) = 0;

protected:
    ~TMessageTarget() = default;
};

// A window handle is the target its messages are posted to.
using HWND = TMessageTarget *;
