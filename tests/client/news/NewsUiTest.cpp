// The client's side of the news window against stand-ins for the news
// program: its refusals, its modal hold and its fall-back.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "NewsTestSupport.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "client/ui/NewsWindow.h"

namespace fs = std::filesystem;

// QTest runs the private slots as tests in the order declared here; a slot ending in _data fills
// the table for the test of the same name, which then runs once per row.
class NewsUiTest : public QObject {
    Q_OBJECT

private slots:
    void refusedAddressOpensNothing_data();
    void refusedAddressOpensNothing();
    void windowsAreHeldFromShownUntilTheProgramEnds();
    void silentProgramIsEndedAndThePageGoesToTheBrowser();
    void failedProgramSendsThePageToTheDesktopBrowser_data();
    void failedProgramSendsThePageToTheDesktopBrowser();
    void newsProgramEndsWithTheClient();
};

void NewsUiTest::refusedAddressOpensNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("script") << "javascript:alert(document.cookie)";
    QTest::newRow("inline page") << "data:text/html,<h1>news</h1>";
    QTest::newRow("local path") << "/etc/passwd";
    QTest::newRow("other protocol") << "ftp://news.example.net/today.txt";
}

void NewsUiTest::refusedAddressOpensNothing()
{
    QFETCH(QString, address);
    testsupport::TempDir dir;
    const fs::path started = dir.path() / "started";
    // The script's sole act is to create a marker file, so a missing marker shows that it never
    // ran.
    const QString program = WriteScript(dir.path() / "balvix-news", "touch '" + started.string() + "'\n");
    const TNewsWindowParams params{program.toStdString()};
    DesktopBrowser desktop;
    TNewsWindow news(params);
    // Starts as true, so the check below also proves that the call returned and gave its answer.
    bool shown = true;
    const std::string said = CaptureStderr([&] { shown = ShowNewsAndRun(news, address); });
    QVERIFY(!shown);
    // The address is remembered as it was given, even when it is refused.
    QCOMPARE(news.NewsAddress(), address);
    QVERIFY(!fs::exists(started));     // the news program was not even started
    QVERIFY(desktop.opened.isEmpty()); // nor the address handed to another browser
    QVERIFY2(said.find("news page is not shown") != std::string::npos, said.c_str());
}

namespace {

// Counts how often a widget is enabled or disabled.
class EnabledWatch : public QObject {
public:
    explicit EnabledWatch(QWidget *widget) { widget->installEventFilter(this); }
    int changes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Adds 1 for a change of the enabled state and 0 for other events.
        changes += event->type() == QEvent::EnabledChange;
        return false;
    }
};

// Calls news.ShowNewsWindow(address), guarded against a call that waits for the window.
void ShowWithoutWaiting(TNewsWindow &news, const QString &address, const FakeNewsProgram &program)
{
    // If ShowNewsWindow() held on inside an event loop, the guard's timer would kill the program
    // and let the call return.
    HangGuard guard(program);
    news.ShowNewsWindow(address);
    guard.Passed();
}

} // namespace

// Follows one program through its whole life: started but silent, shown with the windows held,
// given further addresses, and closed. WhenLetGo lets the test decide when the first stage ends.
void NewsUiTest::windowsAreHeldFromShownUntilTheProgramEnds()
{
    testsupport::TempDir dir;
    const FakeNewsProgram program(dir.path() / "news", FakeNewsProgram::Shows::WhenLetGo);
    // Long enough never to end a program that is only slow to start.
    const TNewsWindowParams params{program.Program().toStdString(), kNewsProgramGrace, 10 * testsupport::kPatience};
    DesktopBrowser desktop;
    QWidget mainWindow;
    mainWindow.show();
    QDialog settings;
    QWidget disabledBefore;
    // Disabled before the news opens, to show at the end that the release gives back the earlier
    // state rather than enabling all windows.
    disabledBefore.setEnabled(false);
    // Menus are exempt from the hold: this one must stay enabled while the window and the dialog
    // are not.
    QMenu trayMenu;
    TNewsWindow news(params);
    QSignalSpy shown(&news, &TNewsWindow::Shown);
    QSignalSpy taken(&news, &TNewsWindow::AddressTaken);
    // Blanks and shell characters reach the program as bytes of the address.
    const QString first = QStringLiteral("http://news.example.net/a page.html?q=$(touch x);`id`");
    const QString second = QStringLiteral("https://news.example.net/b.html");
    const QString third = QStringLiteral("https://news.example.net/c.html");

    // The call returns at once; until the program says its window is shown,
    // the client's windows take input as before.
    ShowWithoutWaiting(news, first, program);
    QVERIFY(news.IsOpen());
    // The process starts in the background, so its first line is waited for. The script writes its
    // process id before that line, which makes Pid() readable from here on.
    QVERIFY(WaitHandlingEvents([&] { return program.Received().size() == 1; }));
    QVERIFY(news.ProgramId() > 0);
    QCOMPARE(news.ProgramId(), program.Pid());
    // The address travels in encoded form, with the blank as %20, and so stays a single line.
    QCOMPARE(program.Received().at(0).toUtf8(), QUrl(first).toEncoded());
    // Addresses given meanwhile wait: only the latest goes over, once the window is up.
    news.ShowNewsWindow(second);
    news.ShowNewsWindow(third);
    QCOMPARE(news.NewsAddress(), third);
    // These checks must come before LetGo(): the client has three addresses by now, yet nothing is
    // held.
    QVERIFY(shown.isEmpty());
    QVERIFY(mainWindow.isEnabled());
    QVERIFY(settings.isEnabled());

    program.LetGo();
    QVERIFY(WaitHandlingEvents([&] { return shown.size() == 1; }));
    // Shown names the address the program was started with, although third is already the latest.
    QCOMPARE(shown.at(0).at(0).toUrl(), QUrl(first));
    QVERIFY(!mainWindow.isEnabled());
    QVERIFY(!settings.isEnabled());
    QVERIFY(trayMenu.isEnabled());
    QVERIFY(WaitHandlingEvents([&] { return taken.size() == 1; }));
    // second was replaced by third while the program was silent, so the first address taken after
    // the start is third.
    QCOMPARE(taken.at(0).at(0).toUrl(), QUrl(third));
    QCOMPARE(news.ShownAddress(), QUrl(third));

    // An open window takes a new address at once; one that is no web page is not handed over at all.
    const std::string said = CaptureStderr([&] { news.ShowNewsWindow(QStringLiteral("file:///etc/passwd")); });
    QVERIFY2(said.find("not handed over") != std::string::npos, said.c_str());
    // NewsAddress() follows the last request even when it was refused, unlike what the window
    // shows.
    QCOMPARE(news.NewsAddress(), QStringLiteral("file:///etc/passwd"));
    news.ShowNewsWindow(second);
    // The next acknowledgement is for second, which also shows that the file address never reached
    // the program.
    QVERIFY(WaitHandlingEvents([&] { return taken.size() == 2; }));
    QCOMPARE(taken.at(1).at(0).toUrl(), QUrl(second));
    QVERIFY(!mainWindow.isEnabled());

    // Its window closes: the windows take input again.
    QSignalSpy closed(&news, &TNewsWindow::Closed);
    // The script ends at this address without acknowledging it, which plays the part of a user
    // closing the window.
    news.ShowNewsWindow(QStringLiteral("https://news.example.net/close.html"));
    QVERIFY(WaitHandlingEvents([&] { return !news.IsOpen(); }));
    QCOMPARE(closed.size(), 1);
    QVERIFY(mainWindow.isEnabled());
    QVERIFY(settings.isEnabled());
    QVERIFY(!disabledBefore.isEnabled());
    QVERIFY(desktop.opened.isEmpty());
    // The four lines are first, third, second and the closing address; the replaced and the
    // refused ones are missing.
    QCOMPARE(program.Received().size(), 4);
    QCOMPARE(program.Received().at(1), third);
    QCOMPARE(program.Received().at(2), second);
    // Addresses go over standard input, not on the command line.
    QCOMPARE(program.ArgumentCount(), 0);
    // If a shell had evaluated the first address, its touch command would have left a file x in
    // the current folder.
    QVERIFY(!fs::exists(fs::current_path() / "x"));
}

void NewsUiTest::silentProgramIsEndedAndThePageGoesToTheBrowser()
{
    testsupport::TempDir dir;
    const FakeNewsProgram program(dir.path() / "news", FakeNewsProgram::Shows::Never);
    // The script never says "shown", so this short limit of 200 ms is sure to run out, and the
    // message checked below quotes it.
    const TNewsWindowParams params{program.Program().toStdString(), kNewsProgramGrace, std::chrono::milliseconds(200)};
    DesktopBrowser desktop;
    QWidget mainWindow;
    mainWindow.show();
    // Counting changes also finds a window that was disabled for a moment and enabled again, which
    // a look at the end state would miss.
    const EnabledWatch held(&mainWindow);
    TNewsWindow news(params);
    QSignalSpy shown(&news, &TNewsWindow::Shown);
    const QString first = QStringLiteral("https://news.example.net/today.html");
    const QString latest = QStringLiteral("https://news.example.net/later.html");
    qint64 pid = 0;
    const std::string said = CaptureStderr([&] {
        ShowWithoutWaiting(news, first, program);
        // Read while the program is still open, because the test needs the id after the process
        // has gone.
        pid = news.ProgramId();
        ShowWithoutWaiting(news, latest, program);
        WaitHandlingEvents([&] { return !news.IsOpen(); });
    });
    // Checked out here because a QVERIFY inside the lambda would leave just the lambda, and its
    // report could end in the captured text.
    QVERIFY(!news.IsOpen());
    QVERIFY(pid > 0);
    QVERIFY(!ProcessExists(pid));
    QVERIFY2(said.find("did not show its window within 200 ms") != std::string::npos, said.c_str());
    QVERIFY2(said.find("desktop's browser") != std::string::npos, said.c_str());
    // One page is opened, the latest one; first was replaced while the program was silent.
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl(latest)});
    // The client's windows were never held, and nothing more was sent to a program that never showed.
    QVERIFY(shown.isEmpty());
    QCOMPARE(held.changes, 0);
    QVERIFY(mainWindow.isEnabled());
    QVERIFY(!program.Received().contains(latest));
}

// Each row is one way for the program to fail, with the words expected on standard error and the
// address that the browser must get.
void NewsUiTest::failedProgramSendsThePageToTheDesktopBrowser_data()
{
    QTest::addColumn<QString>("script"); // empty: no program at all
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("opened"); // the address the desktop's browser gets
    const QString a = QStringLiteral("https://news.example.net/today.html?id=5");
    const QString b = QStringLiteral("http://news.example.net/later.html");
    // No file is written for an empty script, so the executable column has no effect in this row.
    QTest::newRow("missing") << "" << true << "cannot start" << a;
    QTest::newRow("not executable") << "exit 0\n" << false << "cannot start" << a;
    QTest::newRow("ends with a status") << "exit 3\n" << true << "ended with status 3" << a;
    // The shell sends the signal to itself, so the process ends by a signal and not with an exit
    // status.
    QTest::newRow("crashes at once") << "kill -SEGV $$\n" << true << "crashed" << a;
    QTest::newRow("ends without a window") << "read -r first\n" << true << "without showing its window" << a;
    // The one row that says "shown", so it alone runs the test's callback, which asks for the
    // later address. The script acknowledges that before it crashes, hence b instead of a.
    QTest::newRow("crashes while open, with the later address")
        << "read -r first\necho \"shown $first\"\nread -r next\necho \"address $next\"\nkill -SEGV $$\n"
        << true << "crashed" << b;
}

void NewsUiTest::failedProgramSendsThePageToTheDesktopBrowser()
{
    QFETCH(QString, script);
    QFETCH(bool, executable);
    QFETCH(QString, reason);
    QFETCH(QString, opened);
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "balvix-news";
    if (!script.isEmpty()) {
        WriteScript(file, script.toStdString());
        // WriteScript() made the file executable; these permissions replace its mode and leave
        // owner read and write.
        if (!executable)
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    const TNewsWindowParams params{file.string()};
    DesktopBrowser desktop;
    QWidget mainWindow;
    mainWindow.show();
    TNewsWindow news(params);
    const std::string said = CaptureStderr([&] {
        // The callback runs after Shown, so in the rows that fail earlier the later address is
        // never asked for.
        ShowNewsAndRun(news, QStringLiteral("https://news.example.net/today.html?id=5"),
                       [&] { news.ShowNewsWindow(QStringLiteral("http://news.example.net/later.html")); });
    });
    QVERIFY2(said.find("desktop's browser") != std::string::npos, said.c_str());
    QVERIFY2(said.find(reason.toStdString()) != std::string::npos, said.c_str());
    // Exactly one hand-over: a failure must not open the page twice, nor both the first and the
    // later address.
    QCOMPARE(desktop.opened.size(), 1);
    QCOMPARE(desktop.opened.last(), QUrl(opened));
    QVERIFY(!news.IsOpen());
    QVERIFY(mainWindow.isEnabled());
}

// Deletes the news window object while its program is open. The script leaves its marker after its
// input has ended, so the marker tells an orderly end from a killed process.
void NewsUiTest::newsProgramEndsWithTheClient()
{
    testsupport::TempDir dir;
    const fs::path ended = dir.path() / "ended";
    // Shows its window and keeps it until its input ends.
    const QString program = WriteScript(dir.path() / "balvix-news", "read -r first\necho \"shown $first\"\n"
                                                                    "while read -r next; do :; done\n"
                                                                    "touch '" +
                                                                        ended.string() + "'\n");
    const TNewsWindowParams params{program.toStdString()};
    DesktopBrowser desktop;
    QWidget mainWindow;
    // Held by a plain pointer because the test deletes it in the middle of the run, from the timer
    // below.
    auto *news = new TNewsWindow(params);
    bool shown = false;
    // Becomes null when the object is deleted, which is what the wait below looks for.
    QPointer<TNewsWindow> alive(news);
    connect(news, &TNewsWindow::Shown, &mainWindow, [&] {
        shown = true;
        // Deleted from the event loop: inside the slot the object is still emitting Shown and
        // would be gone when control returned to it.
        QTimer::singleShot(0, &mainWindow, [&] { delete news; });
    });
    news->ShowNewsWindow(QStringLiteral("https://news.example.net/today.html"));
    QVERIFY(WaitHandlingEvents([&] { return !alive; }));
    QVERIFY(shown);
    QVERIFY(fs::exists(ended)); // its input ended, and it was waited for
    // Destroying the object must also release the windows it held, as closing the news window
    // does.
    QVERIFY(mainWindow.isEnabled());
    // An end brought about by the client is no failure, so the page does not go to the browser.
    QVERIFY(desktop.opened.isEmpty());
}

int main(int argc, char **argv)
{
    testsupport::TestUser user;
    // The tests create widgets, so a QApplication must exist before them and outlive them.
    QApplication app(argc, argv);
    NewsUiTest test;
    // The result is 0 when all tests passed, and it becomes the exit status of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "NewsUiTest.moc"
