#pragma once
// The kinds of message box the client shows, as its logic names them; the
// forms show them (MessageBoxes.h in the forms' folder).
#include <QString>

enum class TMsgKind { Information, Warning, Error, Confirmation };
enum class TMsgButtons { Ok, OkCancel, YesNo };
// The button that closed the box. Esc and the close button give Cancel for
// OK/Cancel and No for Yes/No; an OK box always gives Ok.
enum class TMsgResult { Ok, Cancel, Yes, No };

// The kinds of error box the program shows on its own, not asked for: at
// most one of each kind is on the screen.
enum class TErrorBoxKind { Account, DialUp, Store };
