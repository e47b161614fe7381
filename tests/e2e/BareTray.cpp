// bvx-bare-tray: the least a Qt program needs to show one tray icon. The
// memory benchmark sets the client beside it.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x15, 0x65, 0xc0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    painter.end();
    QSystemTrayIcon tray{QIcon(image)};
    tray.setToolTip(QStringLiteral("bare tray icon"));
    tray.show();
    return app.exec();
}
