/*
 * Answers window and balloon questions from the kind of tray host alone, keeping no state. Without
 * a host the window stays reachable: it is shown at start and keeps its taskbar button.
 */
#include "client/core/TrayPresence.h"

bool ActivationHidesWindow(TTrayHost host, bool windowShown)
{
    // For a shown window ActivationShowsWindow can be true as well, so callers must choose which
    // to ask first.
    return host == TTrayHost::StatusNotifier && windowShown;
}

bool ActivationShowsWindow(TTrayHost host, TTrayActivation activation)
{
    switch (host) {
    case TTrayHost::StatusNotifier:
        return activation == TTrayActivation::Trigger || activation == TTrayActivation::DoubleClick;
    case TTrayHost::XEmbed:
    case TTrayHost::None:
        break;
    }
    return activation == TTrayActivation::DoubleClick;
}

bool ShowWindowAtStart(bool showMainForm, TTrayHost host)
{
    return showMainForm || host == TTrayHost::None;
}

bool MinimiseToTray(TTrayHost host)
{
    return host != TTrayHost::None;
}

bool HasTaskbarButton(TTrayHost host)
{
    return host == TTrayHost::None;
}

TBalloonRoute RouteBalloon(bool notificationServer, TTrayHost host)
{
    if (notificationServer)
        return TBalloonRoute::Notification;
    return host == TTrayHost::None ? TBalloonRoute::Dropped : TBalloonRoute::Tray;
}
