#pragma once
// Helpers of the news window tests: a loopback web server, a catcher for
// addresses handed to the desktop's browser, standard error captured around
// a call, and a way to act while a modal news window is open.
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

#include <functional>
#include <string>

class TFormShowNews;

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

// Calls form.ShowNewsWindow(address); once the window is open, runs whileOpen
// inside its modal loop and then closes the window. Returns whether the window
// opened (false when ShowNewsWindow returned without showing it).
bool ShowNewsAndRun(TFormShowNews &form, const QString &address, const std::function<void()> &whileOpen = {});

// A small news page in UTF-8 with this title and heading.
QByteArray NewsPage(const QString &title);

// An account card as the account service sends it, naming address as its
// news page (no news when empty).
QByteArray CardNamingNews(const QString &address);

// Whether a file whose name contains part is mapped into process pid (0: this one).
bool IsMapped(const QString &part, qint64 pid = 0);
