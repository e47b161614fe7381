#include "client/FormStyle.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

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
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}
