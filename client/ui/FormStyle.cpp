/*
 * Picks a font and colours the forms can be read in, and shrinks the font where texts would be cut
 * off. Colour choices go through ContrastRatio, measured against the palette's window colour.
 * FitTexts asks TextsFit again after each smaller font, so the controls need their sizes and texts
 * before it is called.
 */
#include "client/ui/FormStyle.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

QFont FormFont()
{
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
        return font;
    // The faces found on Linux desktops are wider than the classic one: a
    // narrow face half a point smaller takes the same room.
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(7.5);
    return font;
}

void SetTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Without a colour group the role is set for all groups, so a disabled or inactive caption
    // takes the colour too.
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

namespace {

// Relative luminance, 0 for black to 1 for white: each sRGB channel is made linear before it is
// weighted.
double Luminance(const QColor &colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

constexpr double kReadableContrast = 4.5;
constexpr double kSmallestPointSize = 6.0;

bool FitsIn(const QWidget &control, const QString &text)
{
    return control.fontMetrics().horizontalAdvance(text) <= control.contentsRect().width();
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColour(const QPalette &palette, const QColor &onLight, const QColor &onDark)
{
    // The dark red of warnings reaches about 11 on white and is kept; on black it reaches about
    // 1.9, so onDark is taken, without a test of its own.
    return ContrastRatio(onLight, palette.color(QPalette::Window)) >= kReadableContrast ? onLight : onDark;
}

QColor WarningColour(const QPalette &palette)
{
    return ReadableColour(palette, QColor(0x80, 0, 0), QColor(0xff, 0x99, 0x99));
}

bool TextsFit(const QWidget *form, const QList<TTextRoom> &rooms)
{
    auto hasRoom = [&rooms](const QLabel *label) {
        return std::any_of(rooms.begin(), rooms.end(), [label](const TTextRoom &room) { return room.Label == label; });
    };
    for (const QLabel *label : form->findChildren<QLabel *>()) {
        // A label that a layout sizes later (a status bar's last panel) has no room yet.
        if (label->testAttribute(Qt::WA_Resized) && !label->wordWrap() && !label->text().isEmpty() && !hasRoom(label) &&
            !FitsIn(*label, label->text()))
            return false;
    }
    // A button's size hint counts its frame or check mark as well as the text.
    for (const QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        // Buttons of a tab bar or a tool bar size themselves.
        if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
            return false;
    }
    for (const TTextRoom &room : rooms) {
        for (const QString &text : room.Texts)
            if (!FitsIn(*room.Label, text))
                return false;
    }
    return true;
}

void FitTexts(QWidget *form, const QList<TTextRoom> &rooms)
{
    QFont font = form->font();
    // From 7.5 pt this takes at most six steps, down to 6 pt; texts still too long then stay cut
    // off.
    while (!TextsFit(form, rooms) && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        form->setFont(font);
    }
}
