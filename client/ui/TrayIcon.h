#pragma once
// The program's icon in the notification area, over QSystemTrayIcon: the
// start-up event, the hint, balloons, icon cycling, the popup menu, the double
// click, and showing and hiding the main window. The icon goes to whatever
// tray host the desktop has (StatusNotifierItem or XEmbed); balloons go to the
// desktop's notification server when there is one. Without a tray host (for
// instance under the offscreen platform) the icon is not seen, the main window
// keeps its taskbar button, and the icon docks when a host comes later.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

#include "client/presentation/Presentation.h"
#include "client/core/TrayPresence.h"

Q_DECLARE_METATYPE(TTrayHost)

class QMenu;
class QSystemTrayIcon;
class QWidget;
namespace platform {
class NotificationClient;
}

// How long a balloon message stays up before the program takes it down.
constexpr std::chrono::milliseconds kBalloonTime{10000};
// While no tray host is there, how often the icon looks for one.
constexpr std::chrono::milliseconds kTrayWatchInterval{2000};

struct TTrayIconParams {
    std::chrono::milliseconds BalloonTime = kBalloonTime;
    std::chrono::milliseconds TrayWatchInterval = kTrayWatchInterval;
    // Empty: the desktop's own tray host is looked for.
    TTrayHostProbe TrayHostProbe;
};

// Tray image index (0 still, 1 the second image of a turning icon) in every
// size the desktop may ask for.
QIcon TrayImage(int index);

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QWidget *mainForm, const TTrayIconParams &params = {}, QObject *parent = nullptr);
    ~TTrayIcon() override;

    // The start-up event: runs handler once, with ShowMainForm true on entry,
    // and returns what the handler left in it. Later calls do nothing and
    // return false.
    bool RunStartup(const std::function<void(bool &ShowMainForm)> &handler);
    // What the start-up event left in ShowMainForm.
    bool ShowMainFormAtStart() const { return showMainForm_; }
    // Whether the main window is shown when the loop starts: also when no
    // tray host is there to reach the program by.
    bool ShowWindowAtStart() const { return ::ShowWindowAtStart(showMainForm_, host_); }

    // The tray host the icon goes to; None while there is none.
    TTrayHost Host() const { return host_; }
    // Minimising the main window sends it to the tray (else to the taskbar).
    bool MinimiseToTray() const { return ::MinimiseToTray(host_); }

    void SetImages(const QList<QIcon> &images);
    int ImageCount() const { return int(images_.size()); }
    void SetIconIndex(int index);
    int IconIndex() const { return iconIndex_; }

    void SetIconVisible(bool visible);
    bool IconVisible() const { return visible_; }

    // The hint exactly as composed. The platform gets it with every LF CR pair
    // as one line break, since a CR after LF shows as an indent there.
    void SetHint(const QString &hint);
    QString Hint() const { return hint_; }
    static QString PlatformText(const QString &text);

    // Shows a balloon for the icon's balloon time (or the given time) in
    // place of the one shown: as a notification when the desktop has a
    // notification server, else at the icon.
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind);
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, std::chrono::milliseconds shown);
    void HideBalloon();
    bool BalloonShown() const { return balloonTimer_.isActive(); }

    // Cycles through the images while on; switching it off shows image 0.
    void SetCycleInterval(int milliseconds);
    int CycleInterval() const { return cycleTimer_.interval(); }
    void SetCycleIcons(bool on);
    bool CycleIcons() const { return cycleTimer_.isActive(); }

    void SetPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const { return menu_; }

    // Restores the main window if minimised, shows it and brings it forward.
    void ShowMainForm();
    // Hides the main window (it has no taskbar button to hide).
    void HideMainForm();
    // Keeps the main window out of the taskbar from now on; without a tray
    // host, from the moment one comes.
    void HideTaskbarIcon();
    // The icon shown in the tray, the window's taskbar button gone.
    void ShowInTray();
    // The images turn while a refresh runs; stopped, the first image shows.
    void SetTurning(bool on);

    // Whether a top-level window belongs to a tray icon rather than to the
    // program's forms: the icon itself where it is docked in an XEmbed tray
    // (a window of Qt's own), or a popup menu.
    static bool IsTrayWindow(const QWidget *window);

signals:
    // The double click of an XEmbed tray, or the primary activation of a
    // StatusNotifierItem host (which knows no double click).
    void DblClick();
    // A tray host has come after the start.
    void HostArrived(TTrayHost host);
    void BalloonShownSignal(const QString &title, const QString &text, TBalloonKind kind);
    void BalloonHidden();

private:
    void ApplyIcon();
    void NextImage();
    void OnActivated(int reason);
    void LookForHost();
    void OnBalloonTime();

    // The host the icon goes to, before (iconMade false) or after the icon
    // was made.
    TTrayHost FindHost(bool iconMade) const;

    const TTrayIconParams params_;
    QPointer<QWidget> mainForm_;
    // Found before the icon is made: Qt chooses StatusNotifierItem or XEmbed
    // for the icon then, once for the whole process.
    TTrayHost host_;
    QSystemTrayIcon *tray_;
    platform::NotificationClient *notices_;
    QTimer hostWatch_;
    bool taskbarIconHidden_ = false;
    QList<QIcon> images_;
    int iconIndex_ = 0;
    bool visible_ = false;
    QString hint_;
    QTimer cycleTimer_;
    QTimer balloonTimer_;
    QMenu *menu_ = nullptr;
    bool startupDone_ = false;
    bool showMainForm_ = false;
};
