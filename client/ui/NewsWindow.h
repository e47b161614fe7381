#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <string>

#include "client/core/Auxiliary.h"

class QEventLoop;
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

struct TNewsWindowParams {
    // The program to start.
    std::string Program = ExeDir() + kNewsProgramName;
    std::chrono::milliseconds ProgramGrace = kNewsProgramGrace;
};

class TNewsWindow : public QObject {
    Q_OBJECT
public:
    explicit TNewsWindow(const TNewsWindowParams &params = {}, QObject *parent = nullptr);
    ~TNewsWindow() override;

    // Shows address in the news window, modally: the client's windows take
    // no input until the news window is closed, and then the call returns.
    // When the window is already open, only its address changes and the call
    // returns at once. Addresses other than http and https are not shown at
    // all. When the news program cannot start, or ends without its window
    // having been shown and closed, the latest address goes to the desktop's
    // web browser instead and the reason to standard error.
    void ShowNewsWindow(const QString &address);

    // The address given to the last ShowNewsWindow.
    const QString &NewsAddress() const { return newsAddress_; }
    // Whether the news program runs.
    bool IsOpen() const;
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

private:
    // Starts the program with url; false (and *error) when it cannot start.
    bool Start(const QUrl &url, QString *error);
    void ReadReplies();
    void EndProgram(QProcess *program) const;
    // Why the program's run failed; empty when its window was shown and closed.
    QString Failure() const;
    void HoldWindows();
    void ReleaseWindows();

    const TNewsWindowParams params_;
    QProcess *program_ = nullptr;
    QEventLoop *modalLoop_ = nullptr;
    QList<QPointer<QWidget>> held_;
    QString newsAddress_;
    QUrl newsUrl_;      // the latest http or https address handed over
    QUrl shownAddress_; // as the program confirmed it
    bool shown_ = false;
};
