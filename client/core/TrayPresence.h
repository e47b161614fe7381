#pragma once
// How the program stays within the user's reach on the desktop it finds: the
// kind of tray host that shows its icon (if any), what a click on the icon
// means there, where the main window goes when minimised, and where balloon
// messages go.
#include <functional>

// What shows the program's icon.
enum class TTrayHost {
    None,           // no tray at all: the main window is the only way in
    XEmbed,         // an X11 system tray, which sends single and double clicks
    StatusNotifier, // a StatusNotifierItem host, which sends one "Activate"
};

// The activations a tray can report for the icon.
enum class TTrayActivation { Trigger, DoubleClick, Other };

// True when the activation shows the main window. An XEmbed tray reports a
// double click as Trigger then DoubleClick, and only the double click counts;
// a StatusNotifierItem host knows no double click, so its primary activation
// does the same. An icon reported without a known host is taken for XEmbed.
bool ActivationShowsWindow(TTrayHost host, TTrayActivation activation);
// A StatusNotifierItem host sends the same "Activate" for every click, and its
// desktops (Wayland ones among them) may offer no other way to send the
// window back: there the click that would show a shown window hides it. An
// XEmbed tray's double click always shows the window.
bool ActivationHidesWindow(TTrayHost host, bool windowShown);

// Whether the main window is shown when the message loop starts: as the
// start-up decided, and always when there is no tray to reach the program by.
bool ShowWindowAtStart(bool showMainForm, TTrayHost host);

// With a tray the window goes to the tray when minimised and has no taskbar
// button; without one it keeps its button and minimises to the taskbar.
bool MinimiseToTray(TTrayHost host);
bool HasTaskbarButton(TTrayHost host);

// Where one balloon message goes.
enum class TBalloonRoute {
    Notification, // to the desktop's notification server
    Tray,         // the tray's own balloon at the icon
    Dropped,      // nowhere to show it
};
TBalloonRoute RouteBalloon(bool notificationServer, TTrayHost host);

// How the running program finds its tray host; a test may give its own.
using TTrayHostProbe = std::function<TTrayHost()>;
