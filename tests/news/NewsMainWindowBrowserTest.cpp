// The road of a refresh whose card names a news page, through the main
// window's handler to the news window and its embedded browser.
#include <QApplication>
#include <QTest>

#include "MainWindowNews.h"
#include "client/newsview/NewsBrowser.h"

namespace {

constexpr int kPageWait = 60000;

fake::Reply HtmlPage(const QString &title)
{
    fake::Reply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = NewsPage(title).toStdString();
    return page;
}

QString Title(INewsBrowser *browser)
{
    return browser->Widget()->property("title").toString();
}

} // namespace

class NewsMainWindowBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void cardFirstThenNewsWhichLaterRefreshesLeaveAlone();
};

void NewsMainWindowBrowserTest::cardFirstThenNewsWhichLaterRefreshesLeaveAlone()
{
    MainWindowNews f(QStringLiteral("http://{{server1}}/news.html"));
    f.service.SetPage("/news.html", HtmlPage(QStringLiteral("Новости провайдера")));
    f.service.SetPage("/later.html", HtmlPage(QStringLiteral("Другие новости")));
    ShowWatch watch(&f.news);
    bool opened = false;
    bool checked = false;
    widgettest::WhenModal([&](QWidget *modal) {
        opened = true;
        QCOMPARE(modal, &f.news);
        // The card is on show and the refresh commands are back before the window opens.
        QVERIFY(f.CardShown());
        QCOMPARE(widgettest::Controls(f.main).LabelUID->text(), QStringLiteral("1004527"));
        QVERIFY(widgettest::Controls(f.main).NAccountUpdate->isEnabled());
        QVERIFY(widgettest::Controls(f.main).BtnUpdateAccount->isEnabled());
        INewsBrowser *browser = f.news.Browser();
        QVERIFY(browser);
        QTRY_COMPARE_WITH_TIMEOUT(Title(browser), QStringLiteral("Новости провайдера"), kPageWait);

        // Another refresh naming other news while the window is open: only the address changes.
        f.ServeNews(QStringLiteral("http://{{server1}}/later.html"));
        f.main->PostMessage(WM_ACCOUNTUPDATE);
        QTRY_COMPARE_WITH_TIMEOUT(f.news.NewsAddress(), f.Address("/later.html"), kPageWait);
        QVERIFY(f.news.isVisible());
        QCOMPARE(watch.shows, 1);
        QVERIFY(!browser->Busy());
        QCOMPARE(Title(browser), QStringLiteral("Новости провайдера"));
        checked = true;
    });
    f.Start();
    QVERIFY(widgettest::WaitFor([&] { return opened && !f.news.isVisible(); }, 2 * kPageWait));
    QVERIFY(checked);
    QCOMPARE(f.RequestsFor("/news.html"), 1);
    QCOMPARE(f.RequestsFor("/later.html"), 0);
}

int main(int argc, char **argv)
{
    if (const int status = widgettest::RunFromPrivateInstall(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    NewsMainWindowBrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsMainWindowBrowserTest.moc"
