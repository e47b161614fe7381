// A refresh whose card names no news, or an address that is no web page,
// opens no news window and never starts the news program.
#include <QApplication>
#include <QTest>

#include "MainWindowNews.h"

class NewsMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Closing a dialog while no window is shown must not end the test.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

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

QTEST_MAIN(NewsMainWindowTest)

#include "NewsMainWindowTest.moc"
