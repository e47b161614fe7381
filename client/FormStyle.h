#pragma once
// The look the forms share: their font and the colour of captions.
#include <QColor>
#include <QFont>

class QWidget;

// The font the forms are laid out for (MS Sans Serif, 8 pt), or where it is
// missing a narrow face of the same width, so captions keep their places.
QFont FormFont();
// Sets the colour of a control's caption (and of the captions inside it).
void SetTextColour(QWidget *widget, const QColor &colour);
