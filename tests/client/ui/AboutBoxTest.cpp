// The About box: its texts and places, its lines whatever the desktop's font,
// and how it closes.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include "TestEnv.h"
#include "bvx/Version.h"
#include "client/ui/About.h"

// Qt Test runs the private slots it finds through the meta-object, which is why the class needs
// Q_OBJECT and the .moc include at the end. A slot whose name ends in _data fills the rows for the
// slot of the same name without that ending.
class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void aboutBoxTexts();
    void aboutBoxLinesStayApart_data();
    void aboutBoxLinesStayApart();
    void aboutBoxClosesModally_data();
    void aboutBoxClosesModally();
};

void AboutBoxTest::aboutBoxTexts()
{
    // The box is not shown in this test, so the texts and places checked are those it has straight
    // after construction.
    TAboutBox box;
    QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(box.size(), QSize(298, 148));
    auto *product = box.findChild<QLabel *>(QStringLiteral("ProductName"));
    auto *version = box.findChild<QLabel *>(QStringLiteral("Version"));
    auto *icon = box.findChild<QLabel *>(QStringLiteral("ProgramIcon"));
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    // QVERIFY returns from the function on failure, so a renamed or missing child ends the test
    // here and no null pointer is used below.
    QVERIFY(product && version && icon && ok);
    // The blank at the end belongs to the expected text.
    QCOMPARE(product->text().toUtf8(), QByteArray("Balvix - клиент для сетей Ostrel "));
    QVERIFY(!product->wordWrap());
    // The label covers y 8 to 33 and the version starts at y 28, so the two rectangles overlap.
    // That is why aboutBoxLinesStayApart measures the drawn text and not the labels.
    QCOMPARE(product->geometry(), QRect(48, 8, 225, 26));
    QCOMPARE(version->text().toStdString(), "Версия: " + std::string(bvx::kVersion));
    QCOMPARE(version->pos(), QPoint(50, 28));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(213, 116, 75, 25));
    // The "enter" row of aboutBoxClosesModally relies on this: the key goes to the box, which
    // passes it to its default button.
    QVERIFY(ok->isDefault());
    QCOMPARE(icon->geometry(), QRect(8, 8, 32, 32));
    QCOMPARE(icon->pixmap().size(), QSize(32, 32));
    // The program icon comes in larger sizes too, for the window and the desktop.
    const QList<QSize> sizes = box.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(256, 256)));
}

namespace {

// Where a label draws its text, in its parent's coordinates.
QRect DrawnText(const QLabel &label)
{
    const int flags = int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
    // The rectangle comes out in the label's own coordinates; moving it by the label's position
    // makes the y values of two labels comparable.
    return label.style()
        ->itemTextRect(label.fontMetrics(), label.contentsRect(), flags, true, label.text())
        .translated(label.pos());
}

} // namespace

void AboutBoxTest::aboutBoxLinesStayApart_data()
{
    // A row's value must have exactly the type of its column, hence 10.0 and not 10.
    QTest::addColumn<double>("desktopPoints");
    QTest::newRow("10 pt desktop font") << 10.0;
    QTest::newRow("12 pt desktop font") << 12.0;
}

// The product line and the version are whole and one above the other
// whatever font the desktop gives its programs. BVX_SCREENSHOT_DIR, when
// set, receives a picture of each box.
void AboutBoxTest::aboutBoxLinesStayApart()
{
    QFETCH(double, desktopPoints);
    // The font is a setting of the whole application, so it is kept here and put back at the end
    // for the tests that follow.
    const QFont desktop = QApplication::font();
    QFont large(QStringLiteral("DejaVu Sans"));
    large.setPointSizeF(desktopPoints);
    // Set before the box is built, so that its labels start out with this font as they would on
    // such a desktop.
    QApplication::setFont(large);
    {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *product = box.findChild<QLabel *>(QStringLiteral("ProductName"));
        auto *version = box.findChild<QLabel *>(QStringLiteral("Version"));
        QVERIFY(product && version);
        const QRect productText = DrawnText(*product);
        const QRect versionText = DrawnText(*version);
        // QRect::bottom() is the last row inside the rectangle, so text ending at y 27 above text
        // starting at y 28 passes, and one shared row fails.
        QVERIFY2(productText.bottom() < versionText.top(),
                 qPrintable(QStringLiteral("product line to y %1, version from y %2")
                                .arg(productText.bottom())
                                .arg(versionText.top())));
        // Being apart is not enough: a line wider than its label would be cut off at the edge.
        for (const QLabel *line : {product, version})
            QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width(),
                     qPrintable(line->objectName()));
        const QString shots = qEnvironmentVariable("BVX_SCREENSHOT_DIR");
        // An unset variable reads as empty and skips the picture. When it is set, the directory
        // must already exist, as saving does not create it and the failure would fail the test.
        if (!shots.isEmpty())
            QVERIFY(box.grab().save(QStringLiteral("%1/about-%2pt.png").arg(shots).arg(qRound(desktopPoints))));
    }
    QApplication::setFont(desktop);
}

void AboutBoxTest::aboutBoxClosesModally_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Enter takes the default button") << "enter" << int(QDialog::Accepted);
    QTest::newRow("close button of the frame") << "close" << int(QDialog::Rejected);
}

void AboutBoxTest::aboutBoxClosesModally()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    TAboutBox box;
    bool wasModal = false;
    QRect shownAt;
    // exec() blocks in its own event loop, so the closing step is queued first and runs once that
    // loop turns. Findings are only stored here and checked after exec() returns: a failing
    // QVERIFY inside the lambda would leave just the lambda, and the box would stay open for good.
    QTimer::singleShot(0, &box, [&] {
        wasModal = box.isVisible() && box.isModal() && QApplication::activeModalWidget() == &box;
        // Taken while the box is up, with the window frame included, for the centring check at the
        // end.
        shownAt = box.frameGeometry();
        if (how == QLatin1String("ok"))
            QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("OKButton")), Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(&box, Qt::Key_Return);
        else
            box.close();
    });
    QCOMPARE(box.exec(), result);
    QVERIFY(wasModal);
    QVERIFY(!box.isVisible());
    QCOMPARE(shownAt.center(), QGuiApplication::primaryScreen()->geometry().center());
}

int main(int argc, char **argv)
{
    // Made before QApplication and so destroyed after it: the test user's surroundings are in
    // place for the application's whole life.
    testsupport::TestUser user;
    QApplication app(argc, argv);
    AboutBoxTest test;
    // qExec returns the number of failed tests, so the exit code is zero only when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "AboutBoxTest.moc"
