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
// onLight where it is readable on the palette's window colour (the light
// themes), else onDark.
QColor ReadableColour(const QPalette &palette, const QColor &onLight, const QColor &onDark);
// The dark red of warnings on a light background; on a dark one a light red
// that keeps the text readable.
QColor WarningColour(const QPalette &palette);

// The texts a label shows instead of a fixed caption of its own: the longest
// texts of a status bar's panel, or none for a label that shows data.
struct TTextRoom {
    QLabel *Label;
    QStringList Texts;
};
// True when every fixed caption of the form (labels, buttons, check boxes)
// and every text of rooms shows whole within its control; a label named in
// rooms counts only with the texts given there.
bool TextsFit(const QWidget *form, const QList<TTextRoom> &rooms = {});
// Makes the form's font smaller, a quarter point at a time, until its texts
// fit (TextsFit); the face the forms are laid out for needs no step.
void FitTexts(QWidget *form, const QList<TTextRoom> &rooms = {});
