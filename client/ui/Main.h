#pragma once
// The main window and its tray icon: a view of the client's controller
// (ClientController.h). It shows what the controller tells it (labels, the
// status bar, the tray's hint, image and balloons, boxes, the controls) and
// forwards the subscriber's commands to it; it decides nothing itself.
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "client/control/ClientController.h"
#include "client/ui/HistoryWindow.h"
#include "client/ui/MessageBoxes.h"
#include "client/ui/NewsWindow.h"
#include "client/ui/TrayIcon.h"

class QLabel;
class TAboutBox;
class TFormSettings;
namespace Ui {
class FormMain;
}

// The waits and seams of the main window and of the units beneath it: the
// controller's, and those of the window's own parts.
struct TFormMainParams : TClientParams {
    TTrayIconParams Tray;
    // The news window's program (empty: balvix-news in the install folder).
    TNewsWindowParams News{.Program = {}};
    // The balance history window's source and clock.
    THistoryWindowParams History;
};

class TFormMain : public QMainWindow, public TClientView {
    Q_OBJECT
public:
    // Creates the window: the tray icon and the start first, then the rest.
    explicit TFormMain(const TFormMainParams &params = {}, QWidget *parent = nullptr);
    ~TFormMain() override;
    // The first showing lays the window out first (LayOutMainWindow).
    void setVisible(bool visible) override;

    TClientController &Controller() { return *controller_; }
    const TClientController &Controller() const { return *controller_; }
    // The news window, the settings dialog and the About box of this window
    // (the latter two are made when first opened).
    TNewsWindow &News() { return *news_; }
    TFormSettings *SettingsDialog() const { return settings_.get(); }
    TAboutBox *AboutDialog() const { return about_.get(); }
    // The balance history window while it is open.
    THistoryWindow *HistoryDialog() const { return historyWindow_; }

    // What the start decided.
    bool ShowMainFormAtStart() const { return start_.ShowMainForm; }
    // Whether the window comes up when the loop starts: as the start decided,
    // and always when the desktop has no tray to reach the program by.
    bool ShowWindowAtStart() const { return ::ShowWindowAtStart(start_.ShowMainForm, CoolTrayIcon1->Host()); }
    // True when the start ended this instance (another one runs, or the
    // settings could not be reached); the program then exits with ExitCode().
    bool StartupEnded() const { return start_.Ended; }
    int ExitCode() const { return start_.ExitCode; }

    // ---- What the controller shows (TClientView) ----
    void Tell(const QString &text, TMsgKind kind) override;
    void Ask(const QString &text, TMsgKind kind, TMsgButtons buttons,
             std::function<void(TMsgResult)> answered) override;
    void ShowErrorBox(TErrorBoxKind kind, const QString &text) override;
    bool WindowShown() const override { return isVisible(); }
    void ShowTrayIcon() override;
    void SetIconTurning(bool on) override;
    void SetHint(const QString &hint) override;
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind) override;
    void SetRefreshCommandsEnabled(bool enabled) override;
    void SetDialControlsEnabled(bool button, bool item) override;
    void ShowCard(const TAccountShown &shown) override;
    void ShowAccountNumber(const QString &number) override;
    void OpenNews(const QString &address) override;
    void ShowWindow() override;
    void ShowSettings() override;
    TUiQueue &Replies() override;

    // Panel 0 is the balance, panel 1 the Internet connection.
    void SetStatusText(int panel, const QString &text) override;
    QString StatusText(int panel) const;
    // An error box, only while the window is on the screen.
    void ShowErrorIfVisible(const QString &text, TErrorBoxKind kind = TErrorBoxKind::DialUp);

    // ---- Handlers of the controls, named control + event ----
    // Menu item "Создать/исправить подключение к Интернету": the create/repair flow.
    void NCreateEntryClick();
    // Button "Подключить Интернет": the connect sequence.
    void BtnDialUpClick();
    // Tray menu item "Перейти на сайт провайдера": opens IisWeb.
    void NGoToWebClick();
    // Tray menu item "Перейти в личный кабинет": opens PrivateWeb.
    void NGoToPrivateClick();
    // Menu item "Справка": opens help/help.html.
    void NHelpClick();
    // Tray menu item "Показать окно Balvix".
    void NShowWindowClick();
    // Double click on the tray icon: shows the window (or hides it, where the
    // tray has no other way back).
    void CoolTrayIcon1DblClick();
    // Menu item "Обновить данные об учетной карточке": a refresh.
    void NMMenuAccountClick();
    // Tray menu item "Обновить данные об аккуанте": a refresh.
    void NAccountUpdateClick();
    // Button "Обновить данные": triggers NAccountUpdate.
    void BtnUpdateAccountClick();
    // Menu and tray menu item "История баланса": opens the history window,
    // or raises it when it is open.
    void NHistoryClick();
    // Menu item "Настройки Balvix": the settings dialog over this window.
    void NSettingsClick();
    // Menu item "О программе": the About box.
    void N8Click();
    // Menu items "Выход" (N3) and "Выйти из программы": closes without asking.
    void NExitClick();

    // The tray icon (named after the original tray component, CoolTrayIcon).
    TTrayIcon *CoolTrayIcon1;

signals:
    // The main window has closed: the program ends.
    void ProgramEnd();

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void OpenAddress(const std::string &address);
    void ConnectCommands();
    // Runs a handler; a failure of the settings store inside it is shown in an
    // error box instead of escaping into the event loop.
    void Guarded(const std::function<void()> &handler);
    // The parent of a box: this window while it is on the screen.
    QWidget *BoxParent();

    const TFormMainParams params_;
    std::unique_ptr<Ui::FormMain> ui_;
    QLabel *StatusPanel0;
    QLabel *StatusPanel1;
    std::unique_ptr<TClientController> controller_;
    TStartDecision start_;
    std::unique_ptr<TNewsWindow> news_;
    // Made when first opened: a program that stays in the tray never lays out text.
    std::unique_ptr<TFormSettings> settings_;
    std::unique_ptr<TAboutBox> about_;
    // Made when opened, deleted when closed.
    QPointer<THistoryWindow> historyWindow_;
    bool closeWithoutAsking_ = false;
    bool laidOut_ = false;
};
