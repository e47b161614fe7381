#pragma once
// The program's icon in the notification area, over QSystemTrayIcon: the
// start-up event, the hint, balloons, icon cycling, the popup menu, the double
// click, and showing and hiding the main window. Without a tray host (for
// instance under the offscreen platform) the icon is simply not seen; the
// state below is kept all the same.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

#include "client/Presentation.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kBalloonSeconds = 10;

    TrayIcon(QWidget *mainForm, QObject *parent = nullptr);
    ~TrayIcon() override;

    // The start-up event: runs handler once, with ShowMainForm true on entry,
    // and returns what the handler left in it. Later calls do nothing and
    // return false.
    bool RunStartup(const std::function<void(bool &ShowMainForm)> &handler);
    // What the start-up event left in ShowMainForm.
    bool ShowMainFormAtStart() const { return showMainForm_; }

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

    // Shows a balloon for the given time; an open balloon is taken down first.
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind,
                     int seconds = kBalloonSeconds);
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
    // Keeps the main window out of the taskbar from now on.
    void HideTaskbarIcon();

    static bool TrayAvailable();

signals:
    void DblClick();
    void BalloonShownSignal(const QString &title, const QString &text, TBalloonKind kind);
    void BalloonHidden();

private:
    void ApplyIcon();
    void NextImage();

    QPointer<QWidget> mainForm_;
    QSystemTrayIcon *tray_;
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
