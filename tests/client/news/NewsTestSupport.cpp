/*
 * Gives the news window tests their surroundings and a way to look at them from outside. The page
 * server, the browser catcher and the timers live in the test's own thread, so they work while
 * that thread handles events, which the waiting helpers see to. The fake news program is a shell
 * script that shares a folder with the test: the script writes its process id, argument count and
 * received lines there, and the test reads them back or creates a file that lets the script go on.
 * Setup that fails throws std::runtime_error.
 */
#include "NewsTestSupport.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "AccountCard.h"
#include "TestEnv.h"
#include "Subprocess.h"
#include "WaitHandlingEvents.h"
#include "client/ui/NewsWindow.h"

PageServer::PageServer()
{
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide; Url() reads the chosen one back.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the page server cannot listen: " + server_.errorString().toStdString());
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // A socket starts out as a child of server_; here it passes to this object and is
            // deleted once it has disconnected.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl PageServer::Url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void PageServer::AddPage(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    // Adding a path again replaces its page.
    pages_[path] = {contentType, body};
}

// The length of a request whose bytes so far are received, or -1 while its
// head is incomplete.
static qsizetype RequestLength(const QByteArray &received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    // Stays 0 for a request without a Content-Length field, such as a plain GET.
    qsizetype bodyLength = 0;
    for (const QByteArray &line : received.left(headEnd).split('\n')) {
        // Splitting at LF leaves a CR at the end of each line, which trimmed() removes.
        const QByteArray field = line.trimmed();
        // Field names are compared in lower case because HTTP ignores their case; 15 is the length
        // of "content-length:".
        if (field.toLower().startsWith("content-length:"))
            bodyLength = field.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's CR LF CR LF: a head ending at offset 50 with a body of 10 bytes
    // makes 50 + 4 + 10 = 64.
    return headEnd + 4 + bodyLength;
}

// Runs at each readyRead, and a request may arrive in several pieces, so what has come so far and
// whether it was answered are kept as properties of the socket.
void PageServer::Serve(QTcpSocket *socket)
{
    // Bytes after a complete request are ignored, so one connection counts as one request.
    if (socket->property("answered").toBool())
        return;
    // The whole request is read before the answer, so that closing the
    // connection never discards unread bytes (which would reset it).
    const QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    const qsizetype length = RequestLength(received);
    if (length < 0 || received.size() < length)
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
    // "GET /a HTTP/1.1" splits into three parts and the second is the path; a malformed line gives
    // an empty path and so the 404 page.
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    if (path != QLatin1String("/favicon.ico"))
        requests_.append(path);
    // Emitted before the held path is looked at, so a directly connected slot can still call
    // Hold() for this very request.
    emit Requested(path);
    if (!held_.isEmpty() && path == held_)
        waiting_.append({socket, path});
    else
        Answer(socket, path);
}

void PageServer::Answer(QTcpSocket *socket, const QString &path)
{
    const bool found = pages_.contains(path);
    const auto [type, body] =
        found ? pages_.value(path) : QPair<QByteArray, QByteArray>("text/html", "<html><body>not here</body></html>");
    QByteArray reply = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    reply += "Content-Type: " + type + "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(reply);
    // Closes after the written bytes have gone out, so the reply is not cut short.
    socket->disconnectFromHost();
}

void PageServer::Release()
{
    held_.clear();
    // The list is copied and emptied before the first answer, so a second Release() answers nobody
    // twice.
    const auto waiting = waiting_;
    waiting_.clear();
    // The QPointer is null when the client hung up while it waited and its socket was deleted.
    for (const auto &[socket, path] : waiting)
        if (socket)
            Answer(socket, path);
}

bool ShowWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        ++shows;
        // The cast holds because the constructor installs the filter on a QWidget. A filter runs
        // before the widget's own handler, so this is the mask set before the show.
        maskAtShow = static_cast<QWidget *>(watched)->mask();
    }
    // Lets the event go on to the window.
    return false;
}

DesktopBrowser::DesktopBrowser()
{
    // Qt calls the slot by its name, so Open must stay a slot with this spelling. The handler is
    // process-wide: a second DesktopBrowser would take the addresses from the first.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

DesktopBrowser::~DesktopBrowser()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Redirects the descriptor rather than a stream, so output of child processes that inherit it is
// caught as well.
std::string CaptureStderr(const std::function<void()> &call)
{
    testsupport::TempDir dir;
    const std::string file = (dir.path() / "stderr").string();
    // Text buffered before the call must go to the real standard error, not into the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *capture = std::fopen(file.c_str(), "w");
    if (saved < 0 || !capture)
        throw std::runtime_error("cannot capture standard error");
    dup2(fileno(capture), 2);
    try {
        call();
    } catch (...) {
        // Standard error is put back before the exception travels on, so its report does not end
        // in the capture file.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::fclose(capture);
        throw;
    }
    // Flushed while descriptor 2 still leads to the file, or buffered output of the call would be
    // missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    return testsupport::ReadFile(file);
}

bool WaitHandlingEvents(const std::function<bool()> &condition)
{
    return testsupport::WaitHandlingEvents(condition);
}

bool ShowNewsAndRun(TNewsWindow &news, const QString &address, const std::function<void()> &whileOpen)
{
    bool shown = false;
    // Owns the connection and the timer: both end with this function, so neither can run later
    // with references to its locals.
    QObject context;
    QObject::connect(&news, &TNewsWindow::Shown, &context, [&] {
        shown = true;
        // Run from the event loop, not from inside the signal.
        QTimer::singleShot(0, &context, [&] {
            if (whileOpen)
                whileOpen();
        });
    });
    news.ShowNewsWindow(address);
    if (!WaitHandlingEvents([&] { return !news.IsOpen(); }))
        throw std::runtime_error("the news program is still under way");
    // Still false when the address was refused or the program ended without showing a window.
    return shown;
}

NewsDesktop::NewsDesktop()
{
    // x_ is declared before env_, so it exists before the variables are set and outlives them.
    env_.set("DISPLAY", x_.Display());
    env_.set("QT_QPA_PLATFORM", "xcb");
}

std::string NewsDesktop::NewsWindowId() const
{
    // xdotool takes the name as a regular expression; the anchors keep out windows that merely
    // contain the caption.
    const testsupport::RunResult found = testsupport::Run(
        {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kNewsCaption + "$"}, {}, [] {
            testsupport::SubprocessOptions options;
            options.searchPath = true;
            options.errors = testsupport::Stream::Null();
            return options;
        }());
    const std::string &out = found.output;
    // Takes the first id if several are listed. Without a line end find() gives npos, so empty
    // output gives an empty id.
    return out.substr(0, out.find('\n'));
}

bool NewsDesktop::ClickUntil(const QPoint &point, const std::function<bool()> &done) const
{
    return testsupport::WaitUntil(done, testsupport::kPatience, [&] {
        // Looked up anew for each click, since the window may not be up yet at the first attempts.
        const std::string window = NewsWindowId();
        if (!window.empty()) {
            testsupport::SubprocessOptions options;
            options.searchPath = true;
            options.errors = testsupport::Stream::Null();
            testsupport::Run({"xdotool", "mousemove", "--window", window, std::to_string(point.x()),
                              std::to_string(point.y()), "click", "1"},
                             {}, options);
        }
        // Handles events between clicks, so a done() that depends on signals can come true.
        QTest::qWait(50);
    });
}

QString WriteScript(const std::filesystem::path &file, const std::string &body)
{
    testsupport::WriteFile(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
    return QString::fromStdString(file.string());
}

FakeNewsProgram::FakeNewsProgram(const std::filesystem::path &dir, Shows shows) : dir_(dir)
{
    std::filesystem::create_directories(dir);
    const std::string received = (dir / "received").string();
    const std::string gate = (dir / "go").string();
    // Paths stand in single quotes, which keeps blanks in them; dir must therefore contain no
    // single quote itself.
    std::string body = "echo $# >'" + (dir / "args").string() + "'\n";
    body += "echo $$ >'" + (dir / "pid").string() + "'\n";
    body += "read -r first || exit 0\n";
    // Noted before the wait for the gate, so a test can see that the first address arrived while
    // the program still holds back "shown".
    body += "echo \"$first\" >>'" + received + "'\n";
    if (shows == Shows::WhenLetGo)
        body += "while [ ! -e '" + gate + "' ]; do sleep 0.02; done\n";
    if (shows != Shows::Never)
        body += "echo \"shown $first\"\n";
    // An address ending in /close.html is noted but ends the script before "address" is said, so
    // it shows up in Received() without being acknowledged.
    body += "while read -r next; do\n"
            "  echo \"$next\" >>'" +
            received +
            "'\n"
            "  case \"$next\" in */close.html) exit 0;; esac\n";
    if (shows != Shows::Never)
        body += "  echo \"address $next\"\n";
    body += "done\n";
    program_ = WriteScript(dir / "balvix-news", body);
}

void FakeNewsProgram::LetGo() const
{
    // Its existence alone counts; the waiting script looks for it every 0.02 seconds.
    testsupport::WriteFile(dir_ / "go", "");
}

QStringList FakeNewsProgram::Received() const
{
    const std::filesystem::path file = dir_ / "received";
    if (!std::filesystem::exists(file))
        return {};
    return QString::fromStdString(testsupport::ReadFile(file)).split('\n', Qt::SkipEmptyParts);
}

// A number the program wrote into file, or fallback before it has.
static qint64 NumberIn(const std::filesystem::path &file, qint64 fallback)
{
    bool read = false;
    const qint64 number = std::filesystem::exists(file)
                              ? QString::fromStdString(testsupport::ReadFile(file)).trimmed().toLongLong(&read)
                              : 0;
    // The shell creates the file before echo fills it, so an empty file gives the fallback too,
    // not 0.
    return read ? number : fallback;
}

qint64 FakeNewsProgram::Pid() const
{
    return NumberIn(dir_ / "pid", 0);
}

int FakeNewsProgram::ArgumentCount() const
{
    return int(NumberIn(dir_ / "args", -1));
}

HangGuard::HangGuard(const FakeNewsProgram &program)
{
    // context_ ends with the guard and takes the timer along. program is held by reference and
    // must outlive the guard.
    QTimer::singleShot(testsupport::kPatience, &context_, [this, &program] {
        // Pid() is 0 before the script has started, and kill() with 0 would signal the test's own
        // process group.
        if (!passed_ && program.Pid() > 0)
            ::kill(pid_t(program.Pid()), SIGKILL);
    });
}

bool ProcessExists(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return !line.contains("zombie");
    return true;
}

QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    std::error_code error;
    // With the error code given, a /proc that cannot be opened yields no entries instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process folders have names of digits alone; the check also keeps std::stoll from failing
        // below.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        QFile status(QString::fromStdString((entry.path() / "status").string()));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == pid)
                children.append(std::stoll(name));
    }
    return children;
}

bool IsMapped(const QString &part, qint64 pid)
{
    // part is searched in the whole text of the map, so a piece of a folder name matches as well.
    QFile maps(pid ? QStringLiteral("/proc/%1/maps").arg(pid) : QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + maps.fileName().toStdString());
    return maps.readAll().contains(part.toUtf8());
}

QByteArray CardNamingNews(const QString &address)
{
    // As a server sends it: lines end in CR LF.
    const std::string card = cards::CardOf({"Иванов Пётр Сергеевич", "demo", "437.50", "Домашний 100", "17.50",
                                            "1004527", "активен", address.toHtmlEscaped().toStdString()},
                                           {.lineEnd = "\r\n"});
    return QByteArray::fromStdString(card);
}

QByteArray NewsPage(const QString &title)
{
    // The one arg() fills both places of %1. title goes in unescaped, so HTML special characters
    // in it act as markup.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1><p>Уважаемые абоненты!</p></body></html>")
        .arg(title)
        .toUtf8();
}
