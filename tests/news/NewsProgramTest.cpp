// The Balvix program maps Qt WebEngine into its process only when it shows its
// first news page: an idle client stays small.
#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <filesystem>

#include "NewsTestSupport.h"
#include "TestEnv.h"
#include "client/SettingsProc.h"

namespace fs = std::filesystem;
using testsupport::BinDir;

namespace {

constexpr int kWait = 60000;

// An install folder of the test's own: the program, its browser module, the
// simulated dial-up library and an unchanged.ini naming server three times.
void MakeInstall(const fs::path &dir, const QString &server)
{
    fs::create_directories(dir);
    fs::copy_file(BinDir() / "Balvix", dir / "Balvix");
    fs::copy_file(BinDir() / "libbalvix-newsview.so", dir / "libbalvix-newsview.so");
    if (fs::exists(BinDir() / "libpondial-sim.so"))
        fs::copy_file(BinDir() / "libpondial-sim.so", dir / "libpondial.so");
    const std::string address = server.toStdString();
    testsupport::WriteFile(dir / "unchanged.ini", "[servers]\nserver1=" + address + "\nserver2=" + address +
                                                      "\nserver3=" + address + "\n");
}

void StoreSubscriber()
{
    TSettings settings;
    ResetSettings(settings);
    settings.Login = "demo";
    settings.Password = "secret";
    settings.AccountPeriodUpdate = 0;
    settings.Autodial = false;
    SaveSettings(settings);
}

} // namespace

class NewsProgramTest : public QObject {
    Q_OBJECT

private slots:
    void webEngineComesWithTheFirstNewsPage();
};

void NewsProgramTest::webEngineComesWithTheFirstNewsPage()
{
    testsupport::TempDir install;
    PageServer server;
    const QUrl news = server.Url("/news.html");
    server.AddPage("/stat.php", CardNamingNews(news.toString()), "text/xml; charset=utf-8");
    server.AddPage("/news.html", NewsPage(QStringLiteral("Новости")));
    server.Hold("/stat.php");
    MakeInstall(install.path(), QStringLiteral("127.0.0.1:%1").arg(news.port()));
    StoreSubscriber();

    QProcess balvix;
    balvix.setProgram(QString::fromStdString((install.path() / "Balvix").string()));
    balvix.setProcessChannelMode(QProcess::ForwardedChannels);
    balvix.start();
    QVERIFY2(balvix.waitForStarted(), qPrintable(balvix.errorString()));
    const qint64 pid = balvix.processId();

    // Started and asking for the card: no browser engine yet.
    QTRY_COMPARE_WITH_TIMEOUT(server.RequestsFor("/stat.php"), 1, kWait);
    QCOMPARE(balvix.state(), QProcess::Running);
    QVERIFY(IsMapped("libQt6Widgets", pid));
    QVERIFY(!IsMapped("libQt6WebEngine", pid));
    QVERIFY(!IsMapped("libbalvix-newsview", pid));

    // The card names a news page: the window comes up and loads it.
    server.Release();
    QTRY_COMPARE_WITH_TIMEOUT(server.RequestsFor("/news.html"), 1, kWait);
    QVERIFY(IsMapped("libbalvix-newsview.so", pid));
    QVERIFY(IsMapped("libQt6WebEngineCore", pid));

    balvix.terminate();
    if (!balvix.waitForFinished(kWait)) {
        balvix.kill();
        balvix.waitForFinished(kWait);
    }
}

int main(int argc, char **argv)
{
    testsupport::TestUser user;
    QCoreApplication app(argc, argv);
    NewsProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsProgramTest.moc"
