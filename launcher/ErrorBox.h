#pragma once
// The launcher's one piece of user interface: a message box with the
// system's error text or a notice, shown only when a display is there to show
// it on.
#include <string>

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// Shows text in a modal error box titled "BvxLauncher" and returns when the
// user closed it; does nothing without a display. Uses the running
// application object, or shows the box from a child process of its own, so
// that a display Qt cannot reach never ends the launcher.
void ShowErrorBox(const std::string &text);

// The same for a notice that is no error: a warning box titled
// "Balvix - Внимание".
void ShowNoticeBox(const std::string &text);
