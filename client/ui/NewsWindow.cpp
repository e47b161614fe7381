#include "client/ui/NewsWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QWidget>

#include <cstdio>

#include "client/core/Auxiliary.h"
#include "client/news/NewsProtocol.h"
#include "client/news/NewsRules.h"
#include "client/ui/TrayIcon.h"

namespace {

void Report(const QString &text)
{
    std::fprintf(stderr, "Balvix: news window: %s\n", qUtf8Printable(text));
}

QString NewsProgramFile(const TNewsWindowParams &params)
{
    return QString::fromStdString(params.Program);
}

} // namespace

TNewsWindow::TNewsWindow(const TNewsWindowParams &params, QObject *parent) : QObject(parent), params_(params)
{
    shownWait_.setSingleShot(true);
    connect(&shownWait_, &QTimer::timeout, this, &TNewsWindow::ShownTimeUp);
}

TNewsWindow::~TNewsWindow()
{
    ReleaseWindows();
    if (program_) {
        // Nothing of its end is dealt with any more: no fall-back, no signals.
        program_->disconnect(this);
        EndProgram(program_);
        delete program_;
    }
}

// The client ends while the news window is open.
void TNewsWindow::EndProgram(QProcess *program) const
{
    if (program->state() == QProcess::NotRunning)
        return;
    // Its input ends: the program closes its window and ends by itself.
    program->closeWriteChannel();
    if (!program->waitForFinished(int(params_.ProgramGrace.count())))
        program->kill();
    program->waitForFinished(-1);
}

qint64 TNewsWindow::ProgramId() const
{
    return program_ ? program_->processId() : 0;
}

void TNewsWindow::ShowNewsWindow(const QString &address)
{
    newsAddress_ = address;
    QString reason;
    const QUrl url = NewsUrl(address, &reason);
    if (program_) {
        // The window keeps its page and only takes the new address.
        if (url.isEmpty()) {
            Report(QStringLiteral("the address is not handed over: %1").arg(reason));
            return;
        }
        newsUrl_ = url;
        // A program that has not shown its window yet gets only the latest
        // address, once it has.
        if (shown_ && !timedOut_) {
            handedUrl_ = url;
            program_->write(NewsAddressLine(url));
        }
        return;
    }
    if (url.isEmpty()) {
        Report(QStringLiteral("the news page is not shown: %1").arg(reason));
        return;
    }
    newsUrl_ = url;
    Start(url);
}

void TNewsWindow::Start(const QUrl &url)
{
    shown_ = false;
    timedOut_ = false;
    shownAddress_.clear();
    auto *program = new QProcess(this);
    program_ = program;
    // Started directly, never through a shell; the address goes over the pipe.
    program->setProgram(NewsProgramFile(params_));
    // Its messages go where the client's own go.
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(program, &QProcess::readyReadStandardOutput, this, &TNewsWindow::ReadReplies);
    connect(program, &QProcess::finished, this, [this] { ProgramEnded({}); });
    // Queued: a start that fails at once is dealt with after this call.
    connect(
        program, &QProcess::errorOccurred, this,
        [this, started = QPointer<QProcess>(program)](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && started && started == program_)
                ProgramEnded(QStringLiteral("%1 cannot start: %2").arg(started->program(), started->errorString()));
        },
        Qt::QueuedConnection);
    program->start(QIODevice::ReadWrite);
    handedUrl_ = url;
    program->write(NewsAddressLine(url));
    shownWait_.start(params_.ShownWait);
}

void TNewsWindow::ReadReplies()
{
    // Replies of a program being ended for its silence are not taken; a slot
    // of the signals below may end the program, or this window.
    const QPointer<TNewsWindow> alive(this);
    while (alive && program_ && !timedOut_ && program_->canReadLine()) {
        const QByteArray line = program_->readLine(kNewsLineLimit);
        const TNewsReply reply = ParseNewsReply(line);
        switch (reply.kind) {
        case TNewsReply::Kind::Shown:
            if (shown_)
                break;
            shown_ = true;
            shownWait_.stop();
            shownAddress_ = reply.address;
            HoldWindows();
            // An address given while the window was coming up.
            if (newsUrl_ != handedUrl_) {
                handedUrl_ = newsUrl_;
                program_->write(NewsAddressLine(newsUrl_));
            }
            emit Shown(reply.address);
            break;
        case TNewsReply::Kind::Address:
            shownAddress_ = reply.address;
            emit AddressTaken(reply.address);
            break;
        case TNewsReply::Kind::Unknown:
            break;
        }
    }
}

void TNewsWindow::ShownTimeUp()
{
    if (!program_ || shown_)
        return;
    // A program that does not answer is not waited for: its end follows as
    // any other (finished, or a start that never happened).
    timedOut_ = true;
    program_->kill();
}

void TNewsWindow::ProgramEnded(const QString &startFailure)
{
    if (!program_)
        return;
    shownWait_.stop();
    QString failure = startFailure;
    if (failure.isEmpty()) {
        // Its last words first: a window shown just before the end counts.
        const QPointer<TNewsWindow> alive(this);
        ReadReplies();
        if (!alive || !program_)
            return;
        failure = timedOut_ ? QStringLiteral("%1 did not show its window within %2 ms")
                                  .arg(program_->program())
                                  .arg(params_.ShownWait.count())
                            : Failure();
    }
    program_->disconnect(this);
    program_->deleteLater();
    program_ = nullptr;
    ReleaseWindows();
    if (!failure.isEmpty())
        OpenInBrowser(failure);
    emit Closed();
}

QString TNewsWindow::Failure() const
{
    const QString name = program_->program();
    if (program_->exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1 crashed").arg(name);
    if (program_->exitCode() != 0)
        return QStringLiteral("%1 ended with status %2").arg(name).arg(program_->exitCode());
    if (!shown_)
        return QStringLiteral("%1 ended without showing its window").arg(name);
    return {};
}

// The desktop's browser gets each address once per run: a provider that names
// the same page at every refresh opens it once, not at every refresh.
void TNewsWindow::OpenInBrowser(const QString &failure)
{
    if (openedInBrowser_.contains(newsUrl_)) {
        Report(QStringLiteral("%1; the desktop's browser was given this news page already").arg(failure));
        return;
    }
    Report(QStringLiteral("%1; the news page goes to the desktop's browser").arg(failure));
    openedInBrowser_.insert(newsUrl_);
    QDesktopServices::openUrl(newsUrl_);
}

// The client's own windows take no input while the news window is open; the
// tray icon and its menu are left alone, so that the program stays within reach.
void TNewsWindow::HoldWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (TTrayIcon::IsTrayWindow(window) || !window->isEnabled())
            continue;
        window->setEnabled(false);
        held_.append(window);
    }
}

void TNewsWindow::ReleaseWindows()
{
    for (const QPointer<QWidget> &window : held_)
        if (window)
            window->setEnabled(true);
    held_.clear();
}
