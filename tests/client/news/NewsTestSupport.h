#pragma once
// Helpers of the news window tests: a loopback web server, a catcher for
// addresses handed to the desktop's browser, standard error captured around
// a call, an X server for the news program, and a way to act while the news
// window is open.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TestEnv.h"
#include "XServer.h"

class TNewsWindow;

// Serves pages on 127.0.0.1 from this thread's event loop, whatever the
// method. Requests for a held path get no answer (a browser stays busy, a
// client waits) until Release().
class PageServer : public QObject {
    Q_OBJECT
public:
    PageServer();
    QUrl Url(const QString &path) const;
    void AddPage(const QString &path, const QByteArray &body,
                 const QByteArray &contentType = "text/html; charset=utf-8");
    void Hold(const QString &path) { held_ = path; }
    void Release();
    // The paths asked for so far, in order (the browser's favicon requests left out).
    QStringList Requests() const { return requests_; }
    int RequestsFor(const QString &path) const { return requests_.count(path); }

signals:
    void Requested(const QString &path);

private:
    void Serve(QTcpSocket *socket);
    void Answer(QTcpSocket *socket, const QString &path);

    QTcpServer server_;
    QMap<QString, QPair<QByteArray, QByteArray>> pages_; // path: content type, body
    QString held_;
    QList<QPair<QPointer<QTcpSocket>, QString>> waiting_;
    QStringList requests_;
};

// Counts how often a window is shown, and remembers its mask at that moment.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(QWidget *window) { window->installEventFilter(this); }
    int shows = 0;
    QRegion maskAtShow;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Takes the addresses given to QDesktopServices::openUrl for http and https.
class DesktopBrowser : public QObject {
    Q_OBJECT
public:
    DesktopBrowser();
    ~DesktopBrowser() override;
    QList<QUrl> opened;

public slots:
    void Open(const QUrl &url) { opened.append(url); }
};

// Everything written to standard error (file descriptor 2) while call runs.
std::string CaptureStderr(const std::function<void()> &call);

// The caption of the news window, by which it is found on the screen.
inline const char *const kNewsCaption = "Balvix - новости провайдера";
// Where, inside the news window, its two closing controls are clicked.
inline const QPoint kNewsOkButton(752, 582);  // ButtonClose at 715,570, 75x25
inline const QPoint kNewsCloseLabel(788, 11); // LabelClose at 798,4 on Panel1 at -16,0

// An X server for the programs this test starts: DISPLAY points at it and
// they use the xcb platform, while the test itself stays offscreen.
class NewsDesktop {
public:
    NewsDesktop();
    // The X window of the news window, empty while there is none on the screen.
    std::string NewsWindowId() const;
    // Clicks at point inside the news window until done() holds (the window
    // opens out over half a second, and a click on a part not yet shown goes
    // past it). Returns whether done() held in the end.
    bool ClickUntil(const QPoint &point, const std::function<bool()> &done) const;
    const std::string &Display() const { return x_.Display(); }

private:
    testsupport::XServer x_;
    testsupport::ScopedEnv env_;
};

// Waits, handling events, until condition holds (or the patience of the
// tests runs out); whether it held.
bool WaitHandlingEvents(const std::function<bool()> &condition);

// Calls news.ShowNewsWindow(address); once the program has its window up,
// runs whileOpen from the event loop. Returns, once no news program is under
// way any more, whether the window was shown. Something in whileOpen (or
// another party) must close the window.
bool ShowNewsAndRun(TNewsWindow &news, const QString &address, const std::function<void()> &whileOpen = {});

// An executable shell script at file with this body, as a stand-in for the
// news program; its path.
QString WriteScript(const std::filesystem::path &file, const std::string &body);

// A stand-in for the news program that answers as the real one does, in a
// folder of its own: it notes its process id, its number of arguments and
// every line it is given, says "shown" for the first address (at once, once
// let go, or never), "address" for later ones, and ends when its input ends
// or at an address ending in /close.html.
class FakeNewsProgram {
public:
    enum class Shows { AtOnce, WhenLetGo, Never };
    FakeNewsProgram(const std::filesystem::path &dir, Shows shows);
    const QString &Program() const { return program_; }
    // The program says "shown" from now on.
    void LetGo() const;
    // The lines given to it so far.
    QStringList Received() const;
    // Its process id once it has started, else 0.
    qint64 Pid() const;
    // How many arguments it was given (-1 before it started).
    int ArgumentCount() const;

private:
    std::filesystem::path dir_;
    QString program_;
};

// Ends the fake news program after the tests' patience unless Passed() was
// called first: a client that waits for the news window inside a call (as a
// modal one would) then returns, and the test fails instead of hanging.
class HangGuard {
public:
    explicit HangGuard(const FakeNewsProgram &program);
    void Passed() { passed_ = true; }

private:
    bool passed_ = false;
    QObject context_;
};

// Whether process pid still exists (a zombie counts as gone).
bool ProcessExists(qint64 pid);

// A small news page in UTF-8 with this title and heading.
QByteArray NewsPage(const QString &title);

// An account card as the account service sends it, naming address as its
// news page (no news when empty).
QByteArray CardNamingNews(const QString &address);

// The processes whose parent is pid.
QList<qint64> ChildrenOf(qint64 pid);

// Whether a file whose name contains part is mapped into process pid (0: this one).
bool IsMapped(const QString &part, qint64 pid = 0);
