#include "client/ui/TrayIcon.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "client/presentation/BalloonNotice.h"
#include "platform/DesktopBus.h"

QIcon TrayImage(int index)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        // Read as PNG outright: left to guess the format, the reader would
        // first load every image plugin to ask it, which costs the start more
        // than the images themselves.
        QImageReader reader(QStringLiteral(":/balvix/tray-%1-%2.png").arg(index).arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TTrayIcon::ShowInTray()
{
    SetIconVisible(true);
    HideTaskbarIcon();
}

void TTrayIcon::SetTurning(bool on)
{
    if (on) {
        SetCycleInterval(700);
        SetCycleIcons(true);
        return;
    }
    SetCycleIcons(false);
    SetIconIndex(0);
}

TTrayIcon::TTrayIcon(QWidget *mainForm, const TTrayIconParams &params, QObject *parent)
    : QObject(parent), params_(params), mainForm_(mainForm), host_(FindHost(false)), tray_(new QSystemTrayIcon(this)),
      notices_(new platform::NotificationClient(this))
{
    cycleTimer_.setInterval(700);
    connect(&cycleTimer_, &QTimer::timeout, this, &TTrayIcon::NextImage);
    balloonTimer_.setSingleShot(true);
    connect(&balloonTimer_, &QTimer::timeout, this, &TTrayIcon::OnBalloonTime);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(int(reason)); });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::HideBalloon);
    // Dismissed by the user, or taken down by a server that keeps its own time.
    connect(notices_, &platform::NotificationClient::ClosedByServer, this, [this] {
        if (!balloonTimer_.isActive())
            return;
        balloonTimer_.stop();
        emit BalloonHidden();
    });
    connect(&hostWatch_, &QTimer::timeout, this, &TTrayIcon::LookForHost);
    if (host_ == TTrayHost::None) {
        hostWatch_.setInterval(params_.TrayWatchInterval);
        hostWatch_.start();
    }
}

TTrayHost TTrayIcon::FindHost(bool iconMade) const
{
    if (params_.TrayHostProbe)
        return params_.TrayHostProbe();
    // On X11 Qt shows the icon over StatusNotifierItem when a host has
    // registered by the time the first icon is made, else over XEmbed for the
    // rest of the process (a host that comes later gets it over XEmbed);
    // other platforms only have StatusNotifierItem.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && !iconMade && platform::StatusNotifierHostRegistered())
        return TTrayHost::StatusNotifier;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return TTrayHost::None;
    return x11 ? TTrayHost::XEmbed : TTrayHost::StatusNotifier;
}

void TTrayIcon::LookForHost()
{
    const TTrayHost host = FindHost(true);
    if (host == TTrayHost::None)
        return;
    hostWatch_.stop();
    host_ = host;
    // From now on the window lives in the tray, as it would have from the start.
    if (taskbarIconHidden_)
        HideTaskbarIcon();
    if (mainForm_ && mainForm_->isMinimized())
        HideMainForm();
    emit HostArrived(host_);
}

void TTrayIcon::OnActivated(int reason)
{
    TTrayActivation activation = TTrayActivation::Other;
    if (reason == QSystemTrayIcon::Trigger)
        activation = TTrayActivation::Trigger;
    else if (reason == QSystemTrayIcon::DoubleClick)
        activation = TTrayActivation::DoubleClick;
    if (ActivationShowsWindow(host_, activation))
        emit DblClick();
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::RunStartup(const std::function<void(bool &)> &handler)
{
    if (startupDone_)
        return false;
    startupDone_ = true;
    showMainForm_ = true;
    handler(showMainForm_);
    return showMainForm_;
}

void TTrayIcon::SetImages(const QList<QIcon> &images)
{
    images_ = images;
    if (iconIndex_ >= ImageCount())
        iconIndex_ = 0;
    ApplyIcon();
}

void TTrayIcon::SetIconIndex(int index)
{
    if (index < 0 || index >= ImageCount())
        return;
    iconIndex_ = index;
    ApplyIcon();
}

void TTrayIcon::ApplyIcon()
{
    const QIcon icon = images_.isEmpty() ? QIcon() : images_.at(iconIndex_);
    // The same image again would only make the tray fetch it anew.
    if (icon.cacheKey() != tray_->icon().cacheKey())
        tray_->setIcon(icon);
}

void TTrayIcon::NextImage()
{
    if (images_.isEmpty())
        return;
    SetIconIndex((iconIndex_ + 1) % ImageCount());
}

void TTrayIcon::SetIconVisible(bool visible)
{
    visible_ = visible;
    tray_->setVisible(visible);
}

QString TTrayIcon::PlatformText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return shown;
}

void TTrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    tray_->setToolTip(PlatformText(hint));
}

void TTrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind)
{
    ShowBalloon(title, text, kind, params_.BalloonTime);
}

void TTrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind,
                            std::chrono::milliseconds shown)
{
    // The open balloon goes; a notification is replaced in place below.
    if (balloonTimer_.isActive()) {
        balloonTimer_.stop();
        emit BalloonHidden();
    }
    switch (RouteBalloon(notices_->ServerAvailable(), host_)) {
    case TBalloonRoute::Notification: {
        const TBalloonNotice notice = BalloonNotice(title, text, kind, shown);
        notices_->Show({notice.AppName, notice.IconName, notice.Summary, notice.Body, notice.DesktopEntry,
                        notice.Urgency, notice.TimeoutMs});
        break;
    }
    case TBalloonRoute::Tray:
        notices_->Close();
        // The tray's own balloon replaces the one it shows, if any.
        tray_->showMessage(title, PlatformText(text), QSystemTrayIcon::MessageIcon(int(kind)), int(shown.count()));
        break;
    case TBalloonRoute::Dropped:
        notices_->Close();
        break;
    }
    balloonTimer_.start(shown);
    emit BalloonShownSignal(title, text, kind);
}

void TTrayIcon::OnBalloonTime()
{
    // Some servers keep a notification up whatever its time-out says.
    notices_->Close();
    emit BalloonHidden();
}

void TTrayIcon::HideBalloon()
{
    if (!balloonTimer_.isActive())
        return;
    balloonTimer_.stop();
    notices_->Close();
    emit BalloonHidden();
}

void TTrayIcon::SetCycleInterval(int milliseconds)
{
    cycleTimer_.setInterval(milliseconds);
}

void TTrayIcon::SetCycleIcons(bool on)
{
    if (on) {
        if (!cycleTimer_.isActive())
            cycleTimer_.start();
        return;
    }
    cycleTimer_.stop();
    SetIconIndex(0);
}

void TTrayIcon::SetPopupMenu(QMenu *menu)
{
    menu_ = menu;
    tray_->setContextMenu(menu);
}

void TTrayIcon::ShowMainForm()
{
    if (!mainForm_)
        return;
    if (mainForm_->isMinimized())
        mainForm_->setWindowState(mainForm_->windowState() & ~Qt::WindowMinimized);
    mainForm_->show();
    mainForm_->raise();
    mainForm_->activateWindow();
}

void TTrayIcon::HideMainForm()
{
    if (mainForm_)
        mainForm_->hide();
}

void TTrayIcon::HideTaskbarIcon()
{
    taskbarIconHidden_ = true;
    // Without a tray the taskbar button is the way back to a minimised window.
    if (HasTaskbarButton(host_) || !mainForm_ || mainForm_->windowFlags().testFlag(Qt::Tool))
        return;
    // A tool window gets no taskbar button. Changing the flags hides the
    // window, so a shown one is shown again.
    const bool shown = mainForm_->isVisible();
    mainForm_->setWindowFlag(Qt::Tool, true);
    if (shown)
        mainForm_->show();
}

bool TTrayIcon::IsTrayWindow(const QWidget *window)
{
    return window->windowType() == Qt::Popup || window->inherits("QSystemTrayIconSys");
}
