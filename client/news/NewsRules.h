#pragma once
// Where the news window goes on the screen and which addresses it may show.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

// Height of the panel along the bottom edge of the screen: the strip between
// the bottom of the available area and the bottom of the screen; 0 when the
// available area reaches the bottom edge (no panel, or a panel at the top or a side).
int TaskbarHeight(const QRect &screen, const QRect &available);

// Top-left corner of a window of the given size in the bottom-right corner of
// the screen just above a bottom panel, and clear of panels at the top or the
// sides. The window always stays on the screen; one larger than the screen
// keeps its top-left corner on it.
QPoint NewsWindowPosition(const QRect &screen, const QRect &available, const QSize &window);

// The news address comes from the network, so only web pages are shown: the
// address as a URL when it is a valid http or https address with a host (one
// without a scheme is taken as http); otherwise an empty URL, and *reason
// (when given) says why.
QUrl NewsUrl(const QString &address, QString *reason = nullptr);

// Whether the news page may go to url (a link, a script, a redirect, a new
// window): only web addresses, so that nothing is handed to another program.
bool MayNavigateTo(const QUrl &url);
