// A refresh whose card names no news, or an address that is no web page,
// opens no news window and never brings up the embedded browser.
#include <QApplication>
#include <QTest>

#include "MainWindowNews.h"

class NewsMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void noWebPageNoWindow_data();
    void noWebPageNoWindow();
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
    MainWindowNews f(news);
    // The address of an earlier refresh, to see whether this one hands any over.
    const QString earlier = QStringLiteral("about:earlier");
    f.news.ShowNewsWindow(earlier);
    ShowWatch watch(&f.news);

    TFormMain &main = f.Start();
    // Had the window opened, the handler would still be inside it here.
    QVERIFY(widgettest::WaitFor([&] { return f.CardShown(); }));
    QCOMPARE(widgettest::Controls(main).LabelFIO->text(), QStringLiteral("Иванов Пётр Сергеевич"));
    QVERIFY(!f.news.isVisible());
    QCOMPARE(watch.shows, 0);
    QCOMPARE(f.news.NewsAddress(), handedOver ? news : earlier);
    QVERIFY(!f.news.Browser());
    QVERIFY(f.boxes.Boxes().empty());
}

int main(int argc, char **argv)
{
    if (const int status = widgettest::RunFromPrivateInstall(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    NewsMainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsMainWindowTest.moc"
