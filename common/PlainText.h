#pragma once
// How a text that came from outside (the provider's card, a configuration
// value) is written into another program's language so that it reads as the
// text it is and nothing more: every control character as an escape.
#include <QString>

// text with its control characters (C0, DEL and C1, and the Unicode line and
// paragraph separators) written as escapes, "\n", "\r", "\t" or "\u" and four
// hex digits, so that a value stays on its line and drives no terminal.
QString EscapedControls(const QString &text);

// The same, but a line feed stays a line feed: for texts whose lines are
// their own, such as a notification's body.
QString EscapedControlsButLineFeeds(const QString &text);
