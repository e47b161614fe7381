/*
 * Drives one system tray icon: its image, hint, menu and balloons, and the showing and hiding of
 * the main window. Image changes, whether set directly or stepped by the cycle timer, end in
 * ApplyIcon, which needs iconIndex_ to be valid for images_. A second, single-shot timer decides
 * when a balloon counts as hidden.
 */
#include "client/TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

TrayIcon::TrayIcon(QWidget *mainForm, QObject *parent)
    : QObject(parent), mainForm_(mainForm), tray_(new QSystemTrayIcon(this))
{
    cycleTimer_.setInterval(700);
    connect(&cycleTimer_, &QTimer::timeout, this, &TrayIcon::NextImage);
    balloonTimer_.setSingleShot(true);
    connect(&balloonTimer_, &QTimer::timeout, this, &TrayIcon::BalloonHidden);
    // A double click arrives as Trigger, then DoubleClick: only the second counts.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit DblClick();
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::HideBalloon);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::RunStartup(const std::function<void(bool &)> &handler)
{
    if (startupDone_)
        return false;
    // Set before the handler runs, so a nested call returns false. The handler may clear the flag
    // it is given to keep the main window from being wanted.
    startupDone_ = true;
    showMainForm_ = true;
    handler(showMainForm_);
    return showMainForm_;
}

void TrayIcon::SetImages(const QList<QIcon> &images)
{
    images_ = images;
    // A shorter list can leave the index past its end: index 3 with two new images goes back to 0.
    if (iconIndex_ >= ImageCount())
        iconIndex_ = 0;
    ApplyIcon();
}

void TrayIcon::SetIconIndex(int index)
{
    if (index < 0 || index >= ImageCount())
        return;
    iconIndex_ = index;
    ApplyIcon();
}

void TrayIcon::ApplyIcon()
{
    tray_->setIcon(images_.isEmpty() ? QIcon() : images_.at(iconIndex_));
}

void TrayIcon::NextImage()
{
    if (images_.isEmpty())
        return;
    // Wraps at the end: three images go 0, 1, 2, 0. The check above also keeps the remainder from
    // dividing by zero.
    SetIconIndex((iconIndex_ + 1) % ImageCount());
}

void TrayIcon::SetIconVisible(bool visible)
{
    visible_ = visible;
    tray_->setVisible(visible);
}

QString TrayIcon::PlatformText(const QString &text)
{
    // Works on a copy, so hint_ keeps the caller's text. Only line feed followed by carriage
    // return is replaced; the reverse order stays.
    QString shown = text;
    shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return shown;
}

void TrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    tray_->setToolTip(PlatformText(hint));
}

void TrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds)
{
    // Ends a balloon still being timed, so its BalloonHidden comes before the new
    // BalloonShownSignal.
    HideBalloon();
    // The platform's own balloon replaces the one it shows, if any.
    tray_->showMessage(title, PlatformText(text), QSystemTrayIcon::MessageIcon(int(kind)), seconds * 1000);
    balloonTimer_.start(seconds * 1000);
    emit BalloonShownSignal(title, text, kind);
}

void TrayIcon::HideBalloon()
{
    // A stopped timer means the hiding was already reported, so the signal is not sent twice.
    if (!balloonTimer_.isActive())
        return;
    balloonTimer_.stop();
    emit BalloonHidden();
}

void TrayIcon::SetCycleInterval(int milliseconds) { cycleTimer_.setInterval(milliseconds); }

void TrayIcon::SetCycleIcons(bool on)
{
    if (on) {
        // Starting a running timer would begin its interval anew, and frequent calls could hold
        // back the next image.
        if (!cycleTimer_.isActive())
            cycleTimer_.start();
        return;
    }
    cycleTimer_.stop();
    SetIconIndex(0);
}

void TrayIcon::SetPopupMenu(QMenu *menu)
{
    menu_ = menu;
    tray_->setContextMenu(menu);
}

void TrayIcon::ShowMainForm()
{
    if (!mainForm_)
        return;
    // show() alone would leave the window minimised; clearing just this bit keeps a maximised
    // state.
    if (mainForm_->isMinimized())
        mainForm_->setWindowState(mainForm_->windowState() & ~Qt::WindowMinimized);
    mainForm_->show();
    mainForm_->raise();
    mainForm_->activateWindow();
}

void TrayIcon::HideMainForm()
{
    if (mainForm_)
        mainForm_->hide();
}

void TrayIcon::HideTaskbarIcon()
{
    if (!mainForm_ || mainForm_->windowFlags().testFlag(Qt::Tool))
        return;
    // A tool window gets no taskbar button. Changing the flags hides the
    // window, so a shown one is shown again.
    const bool shown = mainForm_->isVisible();
    mainForm_->setWindowFlag(Qt::Tool, true);
    if (shown)
        mainForm_->show();
}

bool TrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
