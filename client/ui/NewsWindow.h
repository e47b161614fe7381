#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <string>

#include "client/core/Auxiliary.h"

class QProcess;
class QWidget;

// The provider's news window as the client sees it. The window itself, with
// its browser engine, is the program balvix-news beside the client: started
// for a news page and ended when its window closes, so that the engine's
// memory goes with it and is never mapped into the client.
// The news window's program, beside the client.
constexpr const char *kNewsProgramName = "balvix-news";
// How long a client that ends gives its news program to close its window.
constexpr std::chrono::milliseconds kNewsProgramGrace{5000};
// How long a started news program has to report its window shown before it
// is ended and the page goes to the desktop's browser.
constexpr std::chrono::milliseconds kNewsShownWait{15000};

struct TNewsWindowParams {
    // The program to start.
    std::string Program = ExeDir() + kNewsProgramName;
    std::chrono::milliseconds ProgramGrace = kNewsProgramGrace;
    std::chrono::milliseconds ShownWait = kNewsShownWait;
};

class TNewsWindow : public QObject {
    Q_OBJECT
public:
    explicit TNewsWindow(const TNewsWindowParams &params = {}, QObject *parent = nullptr);
    ~TNewsWindow() override;

    // Shows address in the news window and returns at once. From the moment
    // the program reports its window shown until the program ends, the
    // client's windows take no input (its tray menu stays usable). When the
    // window is already under way, only its address changes: an open window
    // takes it at once, one not yet shown once it is. Addresses other than
    // http and https are not shown at all. When the news program cannot
    // start, does not report its window shown within ShownWait (it is then
    // ended), or ends without its window having been shown and closed, the
    // latest address goes to the desktop's web browser instead, each address
    // once per run, and the reason to standard error.
    void ShowNewsWindow(const QString &address);

    // The address given to the last ShowNewsWindow.
    const QString &NewsAddress() const { return newsAddress_; }
    // Whether a news program is under way: from its start until its end has
    // been dealt with (Closed).
    bool IsOpen() const { return program_ != nullptr; }
    // Its process id while it runs, else 0.
    qint64 ProgramId() const;
    // The address the news window holds as its own, as the program last
    // confirmed it (empty before the first showing).
    const QUrl &ShownAddress() const { return shownAddress_; }

signals:
    // The news program has its window up with this address.
    void Shown(const QUrl &address);
    // The open window took address as its new address.
    void AddressTaken(const QUrl &address);
    // The news program has ended (closed, failed or ended by the client) and
    // the client's windows take input again.
    void Closed();

private:
    void Start(const QUrl &url);
    void ReadReplies();
    void ShownTimeUp();
    // The program has ended, or never started (startFailure says why).
    void ProgramEnded(const QString &startFailure);
    void EndProgram(QProcess *program) const;
    // Why the program's run failed; empty when its window was shown and closed.
    QString Failure() const;
    void OpenInBrowser(const QString &failure);
    void HoldWindows();
    void ReleaseWindows();

    const TNewsWindowParams params_;
    QProcess *program_ = nullptr;
    QTimer shownWait_;
    QList<QPointer<QWidget>> held_;
    QString newsAddress_;
    QUrl newsUrl_;      // the latest http or https address given
    QUrl handedUrl_;    // the latest address written to the program
    QUrl shownAddress_; // as the program confirmed it
    bool shown_ = false;
    bool timedOut_ = false;
    // The addresses handed to the desktop's browser in this run.
    QSet<QUrl> openedInBrowser_;
};
