#pragma once
// The look the forms share: their font, the colour of warnings, and texts
// that fit their controls whatever faces the desktop has.
#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>

class QLabel;
class QPalette;
class QWidget;

// The font the forms are laid out for (MS Sans Serif, 8 pt), or where it is
// missing a narrow face of the same width, so captions keep their places.
QFont FormFont();
// Sets the colour of a control's caption (and of the captions inside it).
void SetTextColour(QWidget *widget, const QColor &colour);

// WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor &a, const QColor &b);
// The dark red of warnings on a light background; on a dark one a light red
// that keeps the text readable.
QColor WarningColour(const QPalette &palette);

// Texts a label may show besides its own (the status bar's panels).
struct TTextRoom {
    QLabel *Label;
    QStringList Texts;
};
// True when every caption of the form (labels, buttons, check boxes) and
// every text of rooms shows whole within its control.
bool TextsFit(const QWidget *form, const QList<TTextRoom> &rooms = {});
// Makes the form's font smaller, a quarter point at a time, until its texts
// fit (TextsFit); the face the forms are laid out for needs no step.
void FitTexts(QWidget *form, const QList<TTextRoom> &rooms = {});
