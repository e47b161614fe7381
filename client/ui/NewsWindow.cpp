#include "client/ui/NewsWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <cstdio>

#include "client/core/Auxiliary.h"
#include "client/news/NewsProtocol.h"
#include "client/news/NewsRules.h"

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

TNewsWindow::TNewsWindow(const TNewsWindowParams &params, QObject *parent) : QObject(parent), params_(params) {}

TNewsWindow::~TNewsWindow()
{
    if (modalLoop_)
        modalLoop_->quit();
    ReleaseWindows();
    if (program_) {
        EndProgram(program_);
        delete program_;
    }
}

// The client ends while the news window is open.
void TNewsWindow::EndProgram(QProcess *program) const
{
    // Its input ends: the program closes its window and ends by itself.
    program->closeWriteChannel();
    if (!program->waitForFinished(int(params_.ProgramGrace.count())))
        program->kill();
    program->waitForFinished(-1);
}

bool TNewsWindow::IsOpen() const
{
    return program_ && program_->state() != QProcess::NotRunning;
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
        // The open window keeps its page and only takes the new address.
        if (url.isEmpty()) {
            Report(QStringLiteral("the address is not handed over: %1").arg(reason));
            return;
        }
        newsUrl_ = url;
        program_->write(NewsAddressLine(url));
        return;
    }
    if (url.isEmpty()) {
        Report(QStringLiteral("the news page is not shown: %1").arg(reason));
        return;
    }
    newsUrl_ = url;
    shown_ = false;
    shownAddress_.clear();
    if (!Start(url, &reason)) {
        Report(QStringLiteral("%1; the news page goes to the desktop's browser").arg(reason));
        QDesktopServices::openUrl(newsUrl_);
        return;
    }

    HoldWindows();
    QEventLoop loop;
    QPointer<TNewsWindow> alive(this);
    modalLoop_ = &loop;
    connect(program_, &QProcess::finished, &loop, &QEventLoop::quit);
    if (program_->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return;
    modalLoop_ = nullptr;
    ReadReplies();
    // Still running: the loop was left because the client is ending.
    const bool ending = program_->state() != QProcess::NotRunning;
    if (ending)
        EndProgram(program_);
    const QString failure = ending ? QString() : Failure();
    program_->deleteLater();
    program_ = nullptr;
    ReleaseWindows();
    if (!failure.isEmpty()) {
        Report(QStringLiteral("%1; the news page goes to the desktop's browser").arg(failure));
        QDesktopServices::openUrl(newsUrl_);
    }
}

bool TNewsWindow::Start(const QUrl &url, QString *error)
{
    auto *program = new QProcess(this);
    // Started directly, never through a shell; the address goes over the pipe.
    program->setProgram(NewsProgramFile(params_));
    // Its messages go where the client's own go.
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(program, &QProcess::readyReadStandardOutput, this, &TNewsWindow::ReadReplies);
    program->start(QIODevice::ReadWrite);
    if (!program->waitForStarted(-1)) {
        *error = QStringLiteral("%1 cannot start: %2").arg(program->program(), program->errorString());
        delete program;
        return false;
    }
    program_ = program;
    program_->write(NewsAddressLine(url));
    return true;
}

void TNewsWindow::ReadReplies()
{
    if (!program_)
        return;
    while (program_->canReadLine()) {
        const QByteArray line = program_->readLine(kNewsLineLimit);
        const TNewsReply reply = ParseNewsReply(line);
        switch (reply.kind) {
        case TNewsReply::Kind::Shown:
            shown_ = true;
            shownAddress_ = reply.address;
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

// The client's own windows take no input while the news window is open; the
// menus of the tray are left alone.
void TNewsWindow::HoldWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowType() == Qt::Popup || !window->isEnabled())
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
