#pragma once
// What the forms give screen readers and the keyboard beyond their captions:
// values read with their captions, and a menu bar reached without the mouse.
class QMenuBar;
class QWidget;

// Every label inside form whose buddy is another label (a caption and the
// value it names) gives that value the accessible name "caption value", so
// a value read alone still says what it is. Called again whenever a value
// has changed.
void NameValuesAfterCaptions(QWidget *form);

// F10 opens the bar's first menu, and Alt pressed and released alone moves
// into the bar (Esc leaves it), as on the other desktops.
void ReachMenuBarByKeyboard(QMenuBar *bar);
