#pragma once
// The client without its widgets: the start-up, the refresh of the account
// card with the fail-over memory, the refresh timer, the dial-up controls'
// state and the status record that the window, the tray and the bus show.
// It tells its view what to show through TClientView and never touches a
// widget; the window, the tray and the bus forward the subscriber's commands
// to it. Everything here runs on the UI thread; workers answer through the
// view's lasting queue.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/control/DialUpController.h"
#include "client/core/Account.h"
#include "client/core/Auxiliary.h"
#include "client/core/HistoryRecorder.h"
#include "client/core/PasswordKey.h"
#include "client/core/Refresh.h"
#include "client/core/UiQueue.h"
#include "client/presentation/Boxes.h"
#include "client/presentation/ClientStatus.h"
#include "client/presentation/Presentation.h"
#include "platform/BalanceHistory.h"
#include "platform/DataProtection.h"

// Least time between a refresh asked for by a wake and any refresh before it.
constexpr std::chrono::milliseconds kWakeAfterRefreshSpacing{30000};

// The waits and seams of the controller and of the units it drives.
struct TClientParams {
    // The install folder, ending in '/': unchanged.ini and the dial-up library lie there.
    std::string InstallDir = ExeDir();
    std::chrono::milliseconds RefreshHour = kRefreshHour;
    TAttemptBounds AccountBounds;
    // Empty: account workers start on new detached threads.
    TAccountThreadStarter AccountThreadStarter = nullptr;
    TDialUpParams DialUp;
    // What keeps the stored password: its key in the key file by default.
    platform::TDataProtection Protection = platform::FileProtection();
    // When set, the password's key as the desktop keeps it, asked for by the
    // start; it is then Protection's store. Until it answers, nothing that
    // needs the password runs: the refreshes, the dial-up and the settings
    // dialog wait for the answer, the icon and the bus do not.
    std::shared_ptr<TPasswordKey> PasswordKey;
    std::filesystem::path HistoryFile = platform::DefaultHistoryPath();
    std::chrono::milliseconds WakeAfterRefreshSpacing = kWakeAfterRefreshSpacing;
};

// What the controller asks of its view: the main window with its tray icon.
class TClientView {
public:
    // A box that the start-up waits for, before the loop runs.
    virtual void Tell(const QString &text, TMsgKind kind) = 0;
    // A box nothing waits for; answered (may be empty) gets its button later.
    virtual void Ask(const QString &text, TMsgKind kind, TMsgButtons buttons,
                     std::function<void(TMsgResult)> answered) = 0;
    // An error box of a kind, at most one of each on the screen.
    virtual void ShowErrorBox(TErrorBoxKind kind, const QString &text) = 0;
    // Whether the main window is on the screen.
    virtual bool WindowShown() const = 0;
    // The tray icon: shown at the end of a sound start, with its taskbar
    // button gone; its images turn while a refresh runs (off: the first image).
    virtual void ShowTrayIcon() = 0;
    virtual void SetIconTurning(bool on) = 0;
    virtual void SetHint(const QString &hint) = 0;
    virtual void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind) = 0;
    // Panel 0 is the balance, panel 1 the Internet connection.
    virtual void SetStatusText(int panel, const QString &text) = 0;
    virtual void SetRefreshCommandsEnabled(bool enabled) = 0;
    // The dial-up button and the create/repair menu item.
    virtual void SetDialControlsEnabled(bool button, bool item) = 0;
    virtual void ShowCard(const TAccountShown &shown) = 0;
    virtual void ShowAccountNumber(const QString &number) = 0;
    virtual void OpenNews(const QString &address) = 0;
    virtual void ShowWindow() = 0;
    // The settings dialog over the shown window.
    virtual void ShowSettings() = 0;
    // Where the workers' results come back: valid for the rest of the process.
    virtual TUiQueue &Replies() = 0;

protected:
    ~TClientView() = default;
};

// What the start-up decided, for the program that made the controller.
struct TStartDecision {
    // The main window comes up (a first run, a password to give again).
    bool ShowMainForm = false;
    // This instance ends (another one runs, or the settings cannot be reached).
    bool Ended = false;
    int ExitCode = 0;
};

class TClientController : public QObject {
    Q_OBJECT
public:
    TClientController(TClientView &view, const TClientParams &params = {}, QObject *parent = nullptr);
    ~TClientController() override;

    // The start-up: the single-instance lock, the settings (a first run's
    // defaults written), the notices of the start, the refresh period, the
    // tray icon. Once.
    TStartDecision Start();
    // What the start left to do once the window is built: the dial at start
    // or the first refresh, the timer, the version's write.
    void BeginWork();

    // ---- Commands ----
    // A refresh from the window, the tray or the timer: runs later on the UI
    // thread, unless one runs already (the running one brings the card).
    void Refresh();
    // A refresh owed after the machine woke (resume: true) or its connection
    // came back (false). None runs within the wake spacing of any refresh
    // before it, and a connection that came back refreshes only after a
    // refresh that failed.
    void RefreshAfterWake(bool resume);
    // The refresh timer's hourly tick.
    void HourTick();
    void ShowWindow() { view_.ShowWindow(); }
    // The dial-up button, the create/repair item.
    void ConnectInternet(TDialUpController::TConnected done = {})
    {
        AfterKey([this, done = std::move(done)]() mutable { dialUp_.ConnectInternet(std::move(done)); });
    }
    void CreateEntry()
    {
        AfterKey([this] { dialUp_.CreateEntry(); });
    }
    // Runs step now, or once the password's key has answered while the
    // start still waits for it (steps in the order given).
    void AfterKey(std::function<void()> step);
    // The settings dialog stored the settings: dialling at start is on or off.
    void SettingsStored(bool autodial);
    // The dial-up controls on or off, as the settings left them.
    void SetDialControlsEnabled(bool enabled);
    // The dial-up button alone, as a report of the connection leaves it.
    void SetDialUpButtonEnabled(bool enabled);

    // ---- State ----
    const TClientStatus &Status() const { return board_.Status(); }
    TStatusBoard &Board() { return board_; }
    const TToolTipMessage &Hint() const { return hint_; }
    bool RefreshRunning() const { return refresh_.QueryRunning(); }
    // Steps asked for and not yet taken up (a refresh, the dial-up controls,
    // the version's write): the controller is at rest only without them.
    int StepsPosted() const { return stepsPosted_; }
    int64_t RefreshPeriodHours() const { return refresh_.PeriodHours(); }
    // The refresh timer, armed by the start when a period is set.
    const QTimer &RefreshTimer() const { return timer_; }
    // True once settings of the subscriber's own are in force: a configured
    // start with its password, or the settings dialog's Apply.
    bool SettingsApplied() const { return settingsApplied_; }
    // False only between a first start (or a start without the password) and
    // the window's first showing, which then opens the settings dialog.
    bool FirstRunDone() const { return firstRunDone_; }
    void SetFirstRunDone() { firstRunDone_ = true; }
    // The account server that gave the latest answer, -1 when none.
    int LastGoodServer() const { return query_.LastGoodServer(); }
    bool DialUpBusy() const { return dialUp_.Busy(); }
    int LinkMonitors() const { return dialUp_.Monitors(); }
    // The start waits for the password's key.
    bool KeyAwaited() const { return keyAwaited_; }
    int HistoryWritesPending() const { return history_ ? history_->Pending() : 0; }
    TDialUpController &DialUp() { return dialUp_; }
    const TClientParams &Params() const { return params_; }
    // The settings as stored now, with the installation's addresses. Throws
    // what the settings store throws.
    TSettings LoadedSettings() const;

    // The Internet line of the hint (and of the status) as a report sets it.
    void SetHintInternet(const QString &text);

signals:
    // A request for a refresh is handled (it runs unless one runs already).
    void RefreshAsked();
    // The dial-up controls were set as the settings or the start left them.
    void DialControlsSet(bool enabled);

private:
    class TDialUpSide;
    void RunRefresh();
    void QueryDone(TAccountResult result);
    void CardArrived(const std::string &answer);
    void NoServerAnswered();
    void ShowCard(const TAccountData &data, std::optional<double> dailyCharge);
    void ShowAccountError(int code);
    void ShowReport(const TInternetReport &report);
    void SetBalancePanel(const QString &text);
    void SetHint(const QString &hint);
    void UpdateHint();
    void ApplyDialControls();
    void Guarded(const std::function<void()> &step);
    void AfterStartupDial(bool passwordUnreadable);
    // The dial at start or the first refresh.
    void RunStartupWork();
    void KeyAnswered();
    // The password of a configured start cannot be read: said once, and the
    // settings dialog asks for it.
    void TellPasswordUnreadable(const std::string &login, const std::string &keyPlace, bool atStart);
    // SetDialControlsEnabled once the caller's step is over, as a message was.
    void PostDialControls(bool enabled);
    // Runs step on the UI thread once the caller's step is over.
    void Later(std::function<void()> step);

    TClientView &view_;
    const TClientParams params_;
    std::unique_ptr<TDialUpSide> dialUpSide_;
    TDialUpController dialUp_;
    TAccountQuery query_;
    TRefreshState refresh_;
    TStatusBoard board_;
    TToolTipMessage hint_;
    // What the tray hint and the balance panel show now, for a refresh that
    // must put them back.
    QString shownHint_ = kAppTitle;
    QString balancePanel_ = BalancePanelAtStart();
    QTimer timer_;
    std::unique_ptr<THistoryRecorder> history_;
    std::optional<TRefreshSpacing::Clock::time_point> lastRefreshStart_;
    bool lastRefreshFailed_ = false;
    bool settingsApplied_ = false;
    bool firstRunDone_ = true;
    bool dialButtonOn_ = true;
    bool dialItemOn_ = true;
    bool dialBusy_ = false;
    enum class TStartupWork { None, Dial, Refresh };
    TStartupWork startupWork_ = TStartupWork::None;
    bool startupPasswordUnreadable_ = false;
    bool workBegun_ = false;
    // The start waits for the password's key: a configured start's password
    // is decided, or a first run's defaults are written, once it answers.
    bool keyAwaited_ = false;
    bool defaultsOwed_ = false;
    bool refreshOwed_ = false;
    std::vector<std::function<void()>> afterKey_;
    int stepsPosted_ = 0;
};
