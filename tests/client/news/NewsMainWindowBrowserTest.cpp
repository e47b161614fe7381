// The road of a refresh whose card names a news page, through the main
// window's handler to the news program with its real browser on an X server
// of its own: shown, its address changed by a later refresh, closed by its own
// controls, and gone with all its memory; the client never maps the browser.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "MainWindowNews.h"

namespace {

constexpr int kPageWait = 60000;

fake::Reply HtmlPage(const QString &title)
{
    fake::Reply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = NewsPage(title).toStdString();
    return page;
}

QString RealNewsProgram()
{
    return QString::fromStdString((testsupport::BinDir() / "balvix-news").string());
}

} // namespace

class NewsMainWindowBrowserTest : public QObject {
    Q_OBJECT

private slots:
    // Closing a dialog while no window is shown must not end the test.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void cardFirstThenNewsWhichLaterRefreshesOnlyReaddress_data();
    void cardFirstThenNewsWhichLaterRefreshesOnlyReaddress();
};

void NewsMainWindowBrowserTest::cardFirstThenNewsWhichLaterRefreshesOnlyReaddress_data()
{
    QTest::addColumn<QPoint>("control");
    QTest::newRow("OK button") << kNewsOkButton;
    QTest::newRow("X on the title panel") << kNewsCloseLabel;
}

void NewsMainWindowBrowserTest::cardFirstThenNewsWhichLaterRefreshesOnlyReaddress()
{
    QFETCH(QPoint, control);
    NewsDesktop desktop;
    MainWindowNews f(QStringLiteral("http://{{server1}}/news.html"), RealNewsProgram());
    f.service.SetPage("/news.html", HtmlPage(QStringLiteral("Новости провайдера")));
    f.service.SetPage("/later.html", HtmlPage(QStringLiteral("Другие новости")));
    // The card comes once events run: everything below is in place before it.
    f.Start();
    QSignalSpy taken(&f.News(), &TNewsWindow::AddressTaken);
    bool opened = false;
    bool checked = false;
    qint64 program = 0;
    QObject context;
    connect(&f.News(), &TNewsWindow::Shown, &context, [&] {
        opened = true;
        QTimer::singleShot(0, &context, [&] {
            // The card is on show before the window opens; then the main window takes no input.
            QVERIFY(f.CardShown());
            QCOMPARE(widgettest::Controls(f.main).LabelUID->text(), QStringLiteral("1004527"));
            QVERIFY(!f.main->isEnabled());
            QCOMPARE(f.News().ShownAddress(), QUrl(f.Address("/news.html")));
            program = f.News().ProgramId();
            QVERIFY(program > 0);
            QTRY_COMPARE_WITH_TIMEOUT(f.RequestsFor("/news.html"), 1, kPageWait);
            QTRY_VERIFY_WITH_TIMEOUT(!desktop.NewsWindowId().empty(), kPageWait);
            // The browser engine runs in the news program, never in the client.
            QVERIFY(IsMapped(QStringLiteral("libQt6WebEngineCore"), program));
            QVERIFY(!IsMapped(QStringLiteral("libQt6WebEngine")));

            // Another refresh naming other news while the window is open: only the address changes.
            f.ServeNews(QStringLiteral("http://{{server1}}/later.html"));
            f.main->Controller().Refresh();
            QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 1, kPageWait);
            QCOMPARE(taken.at(0).at(0).toUrl(), QUrl(f.Address("/later.html")));
            QCOMPARE(f.News().NewsAddress(), f.Address("/later.html"));
            QCOMPARE(f.News().ProgramId(), program);

            // Closed by its own control: the program ends.
            QVERIFY(desktop.ClickUntil(control, [&] { return !f.News().IsOpen(); }));
            checked = true;
        });
    });
    QVERIFY(widgettest::WaitFor([&] { return opened && !f.News().IsOpen() && f.main->isEnabled(); }, 4 * kPageWait));
    QVERIFY(checked);
    QCOMPARE(f.RequestsFor("/news.html"), 1);
    QCOMPARE(f.RequestsFor("/later.html"), 0);
    QVERIFY(f.boxes.Boxes().empty());
    // All of its memory is back: the process is gone, and the client never had the engine.
    QVERIFY(!std::filesystem::exists("/proc/" + std::to_string(program)));
    QVERIFY(desktop.NewsWindowId().empty());
    QVERIFY(!IsMapped(QStringLiteral("libQt6WebEngine")));
}

QTEST_MAIN(NewsMainWindowBrowserTest)

#include "NewsMainWindowBrowserTest.moc"
