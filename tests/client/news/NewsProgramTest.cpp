// The Balvix program shows its news pages through the news program beside it,
// which comes with the first news page and goes when its window is closed or
// the client ends; Qt WebEngine is never mapped into the client.
#include <QCoreApplication>
#include <QtTest>

#include <filesystem>

#include "ClientInstall.h"
#include "FakeProviderProgram.h"
#include "NewsTestSupport.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WaitUntil.h"
#include "client/core/Account.h"
#include "common/AccountServers.h"
#include "client/core/SettingsProc.h"
#include "platform/Http.h"

namespace fs = std::filesystem;
using testsupport::BinDir;

namespace {

constexpr int kWait = 60000;

// An install folder of the test's own: the program, its browser module, the
// simulated dial-up library and an unchanged.ini naming server three times.
void MakeInstall(const fs::path &dir, const QString &server)
{
    const std::string address = server.toStdString();
    testsupport::ClientInstall what;
    what.library = BinDir() / "libpondial-sim.so";
    what.unchangedIni = testsupport::ServersSection(address);
    what.newsProgram = true;
    testsupport::InstallClient(dir, what);
}

void StoreSubscriber()
{
    TSettings settings;
    ResetSettings(settings, platform::FileProtection());
    settings.Login = "demo";
    settings.Password = "secret";
    settings.AccountPeriodUpdate = 0;
    settings.Autodial = false;
    SaveSettings(settings, platform::FileProtection());
}

std::string Exchange(const std::string &url, const char *method, std::optional<std::string> body = std::nullopt)
{
    platform::HttpRequest request;
    request.url = url;
    request.method = method;
    request.body = std::move(body);
    if (request.body)
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    std::string received;
    const platform::HttpResult result = platform::PerformHttp(request, [&](std::string_view bytes) {
        received += bytes;
        return true;
    });
    return result.complete && result.status == 200 ? received : std::string();
}

} // namespace

class NewsProgramTest : public QObject {
    Q_OBJECT

private slots:
    void newsProgramComesAndGoesWithItsWindow();
    void demoProviderNamesItsNewsPage();
};

void NewsProgramTest::newsProgramComesAndGoesWithItsWindow()
{
    NewsDesktop desktop;
    testsupport::TempDir install;
    PageServer server;
    const QUrl news = server.Url("/news.html");
    server.AddPage("/stat.php", CardNamingNews(news.toString()), "text/xml; charset=utf-8");
    server.AddPage("/news.html", NewsPage(QStringLiteral("Новости")));
    server.Hold("/stat.php");
    MakeInstall(install.path(), QStringLiteral("127.0.0.1:%1").arg(news.port()));
    StoreSubscriber();

    testsupport::Subprocess balvix({(install.path() / "Balvix").string()});
    const qint64 pid = balvix.Pid();

    // Started and asking for the card: no news program, no browser engine.
    QTRY_COMPARE_WITH_TIMEOUT(server.RequestsFor("/stat.php"), 1, kWait);
    QVERIFY(balvix.Running());
    QVERIFY(IsMapped("libQt6Widgets", pid));
    QVERIFY(!IsMapped("libQt6WebEngine", pid));
    QVERIFY(ChildrenOf(pid).isEmpty());

    // The card names a news page: the news program comes up and loads it.
    server.Release();
    QTRY_COMPARE_WITH_TIMEOUT(server.RequestsFor("/news.html"), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.NewsWindowId().empty(), kWait);
    const QList<qint64> children = ChildrenOf(pid);
    QCOMPARE(children.size(), 1);
    QVERIFY(IsMapped("libQt6WebEngineCore", children.first()));
    QVERIFY(!IsMapped("libQt6WebEngine", pid));

    // OK closes the window, and the program goes with all it held.
    QVERIFY(desktop.ClickUntil(kNewsOkButton, [&] { return ChildrenOf(pid).isEmpty(); }));
    QTRY_VERIFY_WITH_TIMEOUT(desktop.NewsWindowId().empty(), kWait);
    QVERIFY(balvix.Running());
    QVERIFY(!IsMapped("libQt6WebEngine", pid));
    QCOMPARE(server.RequestsFor("/news.html"), 1);
}

void NewsProgramTest::demoProviderNamesItsNewsPage()
{
    testsupport::TempDir dir;
    testsupport::FakeProvider provider(dir.path(), {"--demo-news"});
    const std::string server1 = provider.Server(1);
    const std::string news = "http://" + server1 + "/news.html";

    // Every server's demo card names the first server's news page.
    for (int n = 1; n <= shared::kAccountServers; ++n) {
        TAccountData card;
        const std::string answer =
            Exchange("http://" + provider.Server(n) + "/stat.php", "POST", "userlogin=demo&userpasswd=x");
        QCOMPARE(DecodeAccountAnswer(answer, card), ACC_OK);
        QCOMPARE(card.FIO, std::string("Иванов Пётр Сергеевич"));
        QCOMPARE(card.NewsHref, news);
    }
    QVERIFY(Exchange(news, "GET").find("<title>Новости Ostrel</title>") != std::string::npos);

    // The program against it opens that page.
    testsupport::TempDir install;
    MakeInstall(install.path(), QString::fromStdString(server1));
    StoreSubscriber();
    testsupport::Subprocess balvix({(install.path() / "Balvix").string()});
    const auto newsAsked = [&] {
        int asked = 0;
        for (const auto &file : fs::directory_iterator(provider.RecordDir()))
            asked += testsupport::ReadFile(file.path()).rfind("GET /news.html ", 0) == 0;
        return asked;
    };
    QCOMPARE(newsAsked(), 1); // by this test
    QTRY_COMPARE_WITH_TIMEOUT(newsAsked(), 2, kWait);
    const QList<qint64> children = ChildrenOf(balvix.Pid());
    QCOMPARE(children.size(), 1);
    QVERIFY(IsMapped("libQt6WebEngineCore", children.first()));
    QVERIFY(!IsMapped("libQt6WebEngine", balvix.Pid()));

    // A news window never outlives its client.
    balvix.Stop();
    QVERIFY(
        testsupport::WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(children.first())); }));
}

int main(int argc, char **argv)
{
    testsupport::TestUser user;
    QCoreApplication app(argc, argv);
    NewsProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsProgramTest.moc"
