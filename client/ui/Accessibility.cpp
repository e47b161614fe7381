/*
 * Names value labels after the captions that point at them, and gives a menu bar its own style and
 * an F10 shortcut. Both functions work on widgets that already exist.
 */
#include "client/ui/Accessibility.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>

namespace {

// The style of the window's own, with the Alt key leading into the menu bar
// whatever the desktop's style says.
class TAltKeyStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

void NameValuesAfterCaptions(QWidget *form)
{
    for (const QLabel *caption : form->findChildren<QLabel *>()) {
        auto *value = qobject_cast<QLabel *>(caption->buddy());
        if (!value)
            continue;
        const QString text = value->text();
        // A value still empty gets the caption alone, without a trailing space.
        value->setAccessibleName(text.isEmpty() ? caption->text() : caption->text() + u' ' + text);
    }
}

void ReachMenuBarByKeyboard(QMenuBar *bar)
{
    auto *style = new TAltKeyStyle;
    // setStyle takes no ownership, so the bar is made the parent and the style dies with it.
    style->setParent(bar);
    bar->setStyle(style);
    // The shortcut hangs on the window, so bar must already sit in it.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        const QList<QAction *> menus = bar->actions();
        if (!menus.isEmpty())
            bar->setActiveAction(menus.front());
    });
}
