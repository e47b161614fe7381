#pragma once
// The main window's own requests to itself, queued for its UI thread: a
// refresh asked for, the dial-up controls set. Results of the workers come
// back as typed callbacks instead (UiQueue.h).
constexpr unsigned WM_USER = 0x400;
constexpr unsigned WM_ACCOUNTUPDATE = WM_USER + 100; // 0x464
constexpr unsigned WM_DIALCONTROLS = WM_USER + 146;  // 0x492; wParam 1 enable, 0 disable
