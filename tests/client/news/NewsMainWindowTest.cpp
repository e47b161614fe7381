// A refresh whose card names no news, or an address that is no web page,
// opens no news window and never starts the news program; a news program
// that fails sends each page to the desktop's browser once; the tray menu
// works while the news window is open.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "MainWindowNews.h"

class NewsMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Closing a dialog while no window is shown must not end the test.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void noWebPageNoWindow_data();
    void noWebPageNoWindow();
    void failingNewsProgramSendsEachPageToTheBrowserOnce_data();
    void failingNewsProgramSendsEachPageToTheBrowserOnce();
    void trayMenuWorksWhileTheNewsWindowIsOpen();
};

void NewsMainWindowTest::noWebPageNoWindow_data()
{
    QTest::addColumn<QString>("news");
    QTest::addColumn<bool>("handedOver"); // whether the window was asked to show it
    QTest::newRow("empty: no news") << "" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << true;
    QTest::newRow("script") << "javascript:alert(1)" << true;
}

void NewsMainWindowTest::noWebPageNoWindow()
{
    QFETCH(QString, news);
    QFETCH(bool, handedOver);
    testsupport::TempDir dir;
    const std::filesystem::path started = dir.path() / "started";
    MainWindowNews f(news, WriteScript(dir.path() / "balvix-news", "touch '" + started.string() + "'\n"));
    // The address of an earlier refresh, to see whether this one hands any over.
    const QString earlier = QStringLiteral("about:earlier");
    TFormMain &main = f.Start();
    f.News().ShowNewsWindow(earlier);

    // Had the window opened, the handler would still be inside it here.
    QVERIFY(widgettest::WaitFor([&] { return f.CardShown(); }));
    QCOMPARE(widgettest::Controls(main).LabelFIO->text(), QStringLiteral("Иванов Пётр Сергеевич"));
    QCOMPARE(f.News().NewsAddress(), handedOver ? news : earlier);
    QVERIFY(!f.News().IsOpen());
    QVERIFY(!std::filesystem::exists(started));
    QVERIFY(f.boxes.Boxes().empty());
}

void NewsMainWindowTest::failingNewsProgramSendsEachPageToTheBrowserOnce_data()
{
    QTest::addColumn<QString>("script"); // empty: no news program at all
    QTest::newRow("no news program") << "";
    QTest::newRow("news program ends at once") << "exit 3\n";
}

// Every refresh names a news page that the news program cannot show: the
// desktop's browser gets each page once, however many cards name it.
void NewsMainWindowTest::failingNewsProgramSendsEachPageToTheBrowserOnce()
{
    QFETCH(QString, script);
    testsupport::TempDir dir;
    const std::filesystem::path program = dir.path() / "balvix-news";
    if (!script.isEmpty())
        WriteScript(program, script.toStdString());
    DesktopBrowser desktop;
    MainWindowNews f(QStringLiteral("http://{{server1}}/news.html"), QString::fromStdString(program.string()));
    const QString news = f.Address("/news.html");
    const QString other = f.Address("/other.html");
    int refreshes = 0;
    // A refresh, its card shown and its news window dealt with.
    const auto refreshed = [&] {
        ++refreshes;
        return widgettest::WaitFor(
            [&] { return f.RequestsFor("/stat.php") == refreshes && f.CardShown() && !f.News().IsOpen(); }, 60000);
    };
    TFormMain &main = f.Start();
    QVERIFY(refreshed());
    for (int n = 0; n < 4; ++n) {
        main.Controller().Refresh();
        QVERIFY(refreshed());
    }
    QCOMPARE(f.News().NewsAddress(), news);
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl(news)});
    // Another page goes once too; the first is not opened again.
    f.ServeNews(QStringLiteral("http://{{server1}}/other.html"));
    for (int n = 0; n < 2; ++n) {
        main.Controller().Refresh();
        QVERIFY(refreshed());
    }
    f.ServeNews(QStringLiteral("http://{{server1}}/news.html"));
    main.Controller().Refresh();
    QVERIFY(refreshed());
    QCOMPARE(desktop.opened, (QList<QUrl>{QUrl(news), QUrl(other)}));
    QVERIFY(main.isEnabled());
    QVERIFY(f.boxes.Boxes().empty());
}

// While the news window is open the main window takes no input, but its tray
// menu does: its items work.
void NewsMainWindowTest::trayMenuWorksWhileTheNewsWindowIsOpen()
{
    testsupport::TempDir dir;
    const FakeNewsProgram program(dir.path() / "news", FakeNewsProgram::Shows::AtOnce);
    DesktopBrowser desktop;
    MainWindowNews f(QStringLiteral("http://{{server1}}/news.html"), program.Program());
    // The card comes once events run: the spies are in place before it.
    TFormMain &main = f.Start();
    QSignalSpy shown(&f.News(), &TNewsWindow::Shown);
    QSignalSpy taken(&f.News(), &TNewsWindow::AddressTaken);
    HangGuard guard(program);
    QVERIFY(widgettest::WaitFor([&] { return shown.size() == 1; }, 60000));
    guard.Passed();
    QVERIFY(!main.isEnabled());
    QVERIFY(!main.isVisible());

    QMenu *menu = widgettest::Controls(main).PopupMenu1;
    // Picks an item of the menu with the mouse, as the tray opens it.
    const auto pick = [&](QAction *item) {
        menu->popup(QPoint(0, 0));
        if (!QTest::qWaitForWindowExposed(menu))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        return widgettest::WaitFor([&] { return !menu->isVisible(); });
    };
    QVERIFY(pick(widgettest::Controls(main).NShowWindow));
    QVERIFY(widgettest::WaitFor([&] { return main.isVisible(); }));
    QVERIFY(!main.isEnabled());
    // A refresh from the menu: its card names the news page again, which the open window takes.
    QVERIFY(pick(widgettest::Controls(main).NAccountUpdate));
    QVERIFY(widgettest::WaitFor([&] { return taken.size() == 1; }, 60000));
    QCOMPARE(f.RequestsFor("/stat.php"), 2);
    QCOMPARE(program.Received().size(), 2);

    f.News().ShowNewsWindow(f.Address("/close.html"));
    QVERIFY(widgettest::WaitFor([&] { return !f.News().IsOpen(); }, 60000));
    QVERIFY(main.isEnabled());
    QVERIFY(desktop.opened.isEmpty());
    QVERIFY(f.boxes.Boxes().empty());
}

QTEST_MAIN(NewsMainWindowTest)

#include "NewsMainWindowTest.moc"
