#pragma once
// The main window and its tray icon. The window receives every command and
// window message and applies what the units beneath it decide: the start-up
// (Startup.h), the refresh state (Refresh.h), the texts and states shown
// (Presentation.h) and the dial-up controller (DialUpController.h).
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/Account.h"
#include "client/core/Auxiliary.h"
#include "client/core/HistoryRecorder.h"
#include "client/presentation/ClientStatus.h"
#include "client/ui/DialUpController.h"
#include "client/ui/HistoryWindow.h"
#include "client/presentation/Presentation.h"
#include "client/core/Refresh.h"
#include "client/ui/NewsWindow.h"
#include "client/ui/TrayIcon.h"
#include "client/ui/WindowMessages.h"

class QLabel;
class TAboutBox;
class TFormSettings;
namespace Ui {
class FormMain;
}

// The waits and seams of the main window and of the units it drives.
struct TFormMainParams {
    // The install folder, ending in '/': unchanged.ini, the dial-up library,
    // the help page and the news program lie there.
    std::string InstallDir = ExeDir();
    std::chrono::milliseconds RefreshHour = kRefreshHour;
    TAttemptBounds AccountBounds;
    // Empty: account workers start on new detached threads.
    TAccountThreadStarter AccountThreadStarter = nullptr;
    TDialUpParams DialUp;
    TTrayIconParams Tray;
    // The news window's program (empty: balvix-news in the install folder).
    TNewsWindowParams News{.Program = {}};
    // The balance history window's source and clock.
    THistoryWindowParams History;
    // What keeps the stored password: its key in the key file by default.
    platform::TDataProtection Protection = platform::FileProtection();
};

class TFormMain : public QMainWindow, private TDialUpWindow {
    Q_OBJECT
public:
    // Creates the window; its tray icon's start-up event runs meanwhile.
    explicit TFormMain(const TFormMainParams &params = {}, QWidget *parent = nullptr);
    ~TFormMain() override;
    // The first showing lays the window out first (LayOut).
    void setVisible(bool visible) override;

    // Queues one of the window's own messages (WindowMessages.h) for later.
    void PostMessage(unsigned message, intptr_t wParam = 0, intptr_t lParam = 0);

    // The news window, the settings dialog and the About box of this window
    // (the latter two are made when first opened).
    TNewsWindow &News();
    TFormSettings *SettingsDialog() const { return settings_.get(); }
    TAboutBox *AboutDialog() const { return about_.get(); }
    // The balance history window while it is open.
    THistoryWindow *HistoryDialog() const { return historyWindow_; }

    // What the start-up event decided.
    bool ShowMainFormAtStart() const { return CoolTrayIcon1->ShowMainFormAtStart(); }
    // Whether the window comes up when the loop starts: as start-up decided,
    // and always when the desktop has no tray to reach the program by.
    bool ShowWindowAtStart() const { return CoolTrayIcon1->ShowWindowAtStart(); }
    // True when start-up ended this instance (another one runs, or the
    // settings could not be reached); the program then exits with ExitCode().
    bool StartupEnded() const { return startupEnded_; }
    int ExitCode() const { return exitCode_; }

    // ---- Presentation operations, also used by the dial-up controller ----
    // Composes the tray hint from HintMessage and shows it.
    void UpdateTrayHint();
    // Sets the hint's Internet line and shows the hint again.
    void SetHintInternet(const QString &text);
    // A balloon at the tray icon for 10 s; an open one is taken down first.
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind);
    // Panel 0 is the balance, panel 1 the Internet connection.
    void SetStatusText(int panel, const QString &text);
    QString StatusText(int panel) const;
    // BtnDialUp alone.
    void SetDialUpButtonEnabled(bool enabled) override;
    // BtnDialUp and NCreateEntry together (WM_DIALCONTROLS).
    void SetDialControlsEnabled(bool enabled);
    // An error box, only while the window is visible; one box of each kind at
    // most: a second error of the kind while it is open updates its text.
    void ShowErrorIfVisible(const QString &text, TErrorBoxKind kind = TErrorBoxKind::DialUp);
    // A decoded card: labels, balance panel, hint, low-balance balloon.
    void ShowAccountData(const TAccountData &data);
    // A failed refresh (ACC_BAD_FORMAT, ACC_BAD_LOGIN or ACC_NO_SERVER).
    void ShowAccountError(int code);

    // ---- The dial-up controller's operations ----
    // Starts the connect sequence; done gets its result when it has ended:
    // 0 when connected, else the code it reported.
    void ConnectInternet(TDialUpController::TConnected done = {}) { dialUp_.ConnectInternet(std::move(done)); }
    // Handlers of what were the link messages: a monitor for the link just
    // dialled (WM_LINKUP), the link is gone (WM_LINKDOWN).
    void LinkUp() { dialUp_.LinkUp(); }
    void LinkDown() { dialUp_.LinkDown(); }
    // A connect sequence or create/repair flow runs.
    bool DialUpBusy() const { return dialUp_.Busy(); }
    // Link monitors watching.
    int LinkMonitors() const { return dialUp_.Monitors(); }
    // Cards handed to the balance history whose write has not been tried yet.
    int HistoryWritesPending() const { return history_ ? history_->Pending() : 0; }
    void ReportDialing() { dialUp_.ReportDialing(); }
    void ReportConnected() { dialUp_.ReportConnected(); }
    void ReportDialError(int Code) { dialUp_.ReportDialError(Code); }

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
    // Double click on the tray icon: shows the window.
    void CoolTrayIcon1DblClick();
    // Menu item "Обновить данные об учетной карточке": posts WM_ACCOUNTUPDATE.
    void NMMenuAccountClick();
    // Tray menu item "Обновить данные об аккуанте": posts WM_ACCOUNTUPDATE.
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
    // Timer1's hourly tick: posts WM_ACCOUNTUPDATE when the period is up.
    void Timer1Timer();

    // The tray icon (named after the original tray component, CoolTrayIcon).
    TTrayIcon *CoolTrayIcon1;
    // The refresh timer: ticks once an hour while a period is set.
    QTimer *Timer1;
    // Hours of the refresh period; 0 when none is set.
    int64_t RefreshPeriodHours() const { return refresh_.PeriodHours(); }

    // The three texts of the tray hint.
    TToolTipMessage HintMessage;
    // What the window shows, as published to the desktop (DesktopBus.h).
    TStatusBoard StatusBoard;
    // False only between a first start and the window's first showing.
    bool FirstRunDone = false;
    // True once settings of the subscriber's own are in force: a configured
    // start with its password, or Apply in the settings dialog. Until then
    // nothing but the subscriber's own commands asks for the card.
    bool SettingsApplied() const { return settingsApplied_; }

signals:
    // The main window has closed: the program ends.
    void ProgramEnd();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // ---- Handlers of the events and messages ----
    // The tray icon's start-up event: the program's start-up.
    void CoolTrayIcon1Startup(bool &ShowMainForm);
    // WM_ACCOUNTUPDATE: starts a refresh unless one runs.
    void WMAccountUpdate();
    // The account worker's result, on the UI thread: one of the two below.
    void WMAccountDone(TAccountResult result);
    // WM_ACCOUNTREADY: a server answered; decodes the answer and shows it.
    void WMAccountReady(const std::string &answer);
    // WM_ACCOUNTFAILED: no server answered.
    void WMAccountFailed();

    // ---- TDialUpWindow ----
    void ShowReport(const TInternetReport &report) override;
    void Ask(const QString &text, TMsgKind kind, TMsgButtons buttons,
             std::function<void(TMsgResult)> answered) override;
    void DialUpBusy(bool busy) override;
    void DialUpFailed(const std::exception &error) override;
    TUiQueue &Replies() override;
    // The dial-up controls as the reports and the settings left them, kept
    // off while an operation runs.
    void ApplyDialControls();
    // Start-up's step after the dial: the first refresh, or the settings
    // dialog when the password must be given again.
    // What start-up left to do once the window is built: the dial, the
    // first refresh, the timer and the version's write.
    void BeginWork();
    void AfterStartupDial(bool passwordUnreadable);

    // Font, status panels, text fitting, size and place: done at the first
    // showing, since measuring text loads the font and shaping machinery
    // that a program staying in the tray never needs.
    void LayOut();
    // Names and descriptions for screen readers, and the menu bar's keys
    // (with the layout: nothing of it is needed while in the tray).
    void MakeAccessible();
    void SetRefreshControlsEnabled(bool enabled);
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
    // The request record of the running refresh.
    TAccessInetParam accessParam_;
    // The daily charge of the card being shown, for its forecast.
    std::optional<double> dailyCharge_;
    TRefreshState refresh_;
    TDialUpController dialUp_{*this, params_.DialUp, params_.InstallDir, params_.Protection};
    bool settingsApplied_ = false;
    bool dialButtonOn_ = true;
    bool dialItemOn_ = true;
    bool dialBusy_ = false;
    std::unique_ptr<TNewsWindow> news_;
    // Made by the first card.
    std::unique_ptr<THistoryRecorder> history_;
    // Made when first opened: a program that stays in the tray never lays out text.
    std::unique_ptr<TFormSettings> settings_;
    std::unique_ptr<TAboutBox> about_;
    // Made when opened, deleted when closed.
    QPointer<THistoryWindow> historyWindow_;
    bool closeWithoutAsking_ = false;
    bool laidOut_ = false;
    bool startupEnded_ = false;
    // What the stored settings ask of the start (none on a first run).
    enum class TStartupWork { None, Dial, Refresh };
    TStartupWork startupWork_ = TStartupWork::None;
    bool startupPasswordUnreadable_ = false;
    int exitCode_ = 0;
};
