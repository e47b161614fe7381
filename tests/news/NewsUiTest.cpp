// The About box, and the news window's refusals and fall-back, none of which
// brings up the embedded browser.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "NewsTestSupport.h"
#include "TestEnv.h"
#include "bvx/Version.h"
#include "client/About.h"
#include "client/ShowNews.h"

using testsupport::BinDir;

// Checks the About box against fixed texts and geometry, then closes it from inside its own modal
// loop. It also gives TFormShowNews addresses and module files that must not lead to an embedded
// browser. Qt Test calls each _data slot before the slot it is named after, which fetches one row
// at a time with QFETCH. In the news tests a DesktopBrowser takes whatever goes to the desktop,
// while CaptureStderr keeps the explanation for checking. The slots share one process, so a slot
// that loaded Qt WebEngine would upset the mapping check in the refusal test.
class NewsUiTest : public QObject {
    Q_OBJECT

private slots:
    void aboutBoxTexts();
    void aboutBoxClosesModally_data();
    void aboutBoxClosesModally();
    void refusedAddressOpensNothing_data();
    void refusedAddressOpensNothing();
    void noModuleSendsThePageToTheDesktopBrowser_data();
    void noModuleSendsThePageToTheDesktopBrowser();
};

void NewsUiTest::aboutBoxTexts()
{
    TAboutBox box;
    QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(box.size(), QSize(298, 148));
    auto *product = box.findChild<QLabel *>(QStringLiteral("ProductName"));
    auto *version = box.findChild<QLabel *>(QStringLiteral("Version"));
    auto *icon = box.findChild<QLabel *>(QStringLiteral("ProgramIcon"));
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    // findChild gives null for a changed object name or widget type; QVERIFY then leaves the slot
    // before the pointers below are used.
    QVERIFY(product && version && icon && ok);
    // The blank at the end belongs to the expected text.
    QCOMPARE(product->text().toUtf8(), QByteArray("Balvix - клиент для сетей Ostrel "));
    QVERIFY(product->wordWrap());
    QCOMPARE(product->geometry(), QRect(48, 8, 225, 26));
    // Built from bvx::kVersion, so a new version number needs no change here.
    QCOMPARE(version->text().toStdString(), "Версия: " + std::string(bvx::kVersion));
    QCOMPARE(version->pos(), QPoint(50, 28));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(213, 116, 75, 25));
    QVERIFY(ok->isDefault());
    QCOMPARE(icon->geometry(), QRect(8, 8, 32, 32));
    QCOMPARE(icon->pixmap().size(), QSize(32, 32));
    // The program icon comes in larger sizes too, for the window and the desktop.
    const QList<QSize> sizes = box.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(256, 256)));
}

void NewsUiTest::aboutBoxClosesModally_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Enter takes the default button") << "enter" << int(QDialog::Accepted);
    QTest::newRow("close button of the frame") << "close" << int(QDialog::Rejected);
}

// exec() blocks until the box closes, so the closing action is queued beforehand; the zero timer
// fires once the modal loop runs and the box is up.
void NewsUiTest::aboutBoxClosesModally()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    TAboutBox box;
    bool wasModal = false;
    QRect shownAt;
    QTimer::singleShot(0, &box, [&] {
        // Recorded here and checked after exec(): a failing QVERIFY would only leave the lambda,
        // with the box still open and exec() still waiting.
        wasModal = box.isVisible() && box.isModal() && QApplication::activeModalWidget() == &box;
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
    // Centred on the whole primary screen, frame included, not on the area that panels leave free.
    QCOMPARE(shownAt.center(), QGuiApplication::primaryScreen()->geometry().center());
}

void NewsUiTest::refusedAddressOpensNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("script") << "javascript:alert(document.cookie)";
    QTest::newRow("inline page") << "data:text/html,<h1>news</h1>";
    QTest::newRow("no scheme") << "news.example.net/today.html";
    QTest::newRow("other protocol") << "ftp://news.example.net/today.txt";
}

void NewsUiTest::refusedAddressOpensNothing()
{
    QFETCH(QString, address);
    DesktopBrowser desktop;
    TFormShowNews form;
    // Names the real module, so a null Browser() below comes from refusing the address and not
    // from a missing file.
    form.SetBrowserModuleFile(QString::fromStdString((BinDir() / "libbalvix-newsview.so").string()));
    // Starts as true, so the check below passes only if the call ran and reported false.
    bool opened = true;
    const std::string said = CaptureStderr([&] { opened = ShowNewsAndRun(form, address); });
    QVERIFY(!opened);
    // A refused address is still remembered as the last one handed over.
    QCOMPARE(form.NewsAddress(), address);
    QVERIFY(!form.Browser());                     // the browser module was not even loaded
    QVERIFY(!IsMapped(QStringLiteral("libQt6WebEngineCore")));
    QVERIFY(desktop.opened.isEmpty());           // nor handed to another browser
    QVERIFY2(said.find("news page is not shown") != std::string::npos, said.c_str());
}

// The reason column is text that the message on standard error must contain: part of the path for
// a file that cannot be loaded, the factory's symbol name for a library that loads but lacks it.
void NewsUiTest::noModuleSendsThePageToTheDesktopBrowser_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("reason");
    const QString tests = QString::fromStdString(BinDir().parent_path().string()) + "/tests/";
    QTest::newRow("missing file") << "/nonexistent/libbalvix-newsview.so" << "nonexistent";
    QTest::newRow("not a library") << "" << "libbalvix-newsview.so";
    QTest::newRow("library without the browser") << tests + "libnews_not_a_browser.so" << "BvxCreateNewsBrowser";
}

void NewsUiTest::noModuleSendsThePageToTheDesktopBrowser()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    testsupport::TempDir dir;
    // An empty module stands for a file made here, since its path depends on the temporary folder;
    // that folder must outlive both showings.
    if (module.isEmpty()) {
        module = QString::fromStdString((dir.path() / "libbalvix-newsview.so").string());
        testsupport::WriteFile(module.toStdString(), "this is no shared object\n");
    }
    DesktopBrowser desktop;
    TFormShowNews form;
    form.SetBrowserModuleFile(module);
    const QString address = QStringLiteral("https://news.example.net/today.html?id=5");
    // The second round shows that a failed load is not remembered silently: the page is handed
    // over and explained again, and opened grows from 1 to 2.
    for (int showing = 1; showing <= 2; ++showing) {
        bool opened = true;
        const std::string said = CaptureStderr([&] { opened = ShowNewsAndRun(form, address); });
        QVERIFY(!opened);
        QVERIFY2(said.find("desktop's browser") != std::string::npos, said.c_str());
        QVERIFY2(said.find(reason.toStdString()) != std::string::npos, said.c_str());
        QCOMPARE(desktop.opened.size(), showing);
        QCOMPARE(desktop.opened.last(), QUrl(address));
    }
    QVERIFY(!form.Browser());
}

int main(int argc, char **argv)
{
    // Declared before the application so that the test user is in place when Qt starts and goes
    // away after it.
    testsupport::TestUser user;
    QApplication app(argc, argv);
    NewsUiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsUiTest.moc"
