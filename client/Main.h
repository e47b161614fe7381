#pragma once
// The main window and its tray icon: the program's start-up, its window
// messages, the periodic refresh of the account card, and every report of the
// account and connection state (labels, status bar, tray hint, balloons and
// error boxes).
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "client/Account.h"
#include "client/TrayIcon.h"
#include "client/WindowMessages.h"
#include "ui_Main.h"

// ---- Texts and rules of the presentation (no widgets involved) -------------

// The three texts of the tray hint.
struct TToolTipMessage {
    QString Deposit;
    QString Days;
    QString Internet;
};

// The hint as the tray shows it, lines separated by LF CR.
QString ComposeTrayHint(const TToolTipMessage &hint);

// True when the days left, read as a number, are 1 or less. Texts that are no
// number never warn.
bool DaysWarnLowBalance(const std::string &days);

// The message (box and balloon) and the short text (status bar) of a failed
// refresh; empty texts for a code that is no failure.
struct TAccountErrorText {
    QString Message;
    QString Short;
};
TAccountErrorText AccountErrorText(int code);

// time in the system's long time format (hours, minutes and seconds, without
// a time zone).
QString LongTimeText(const QTime &time);

// The font the forms are laid out for (MS Sans Serif, 8 pt), or where it is
// missing a narrow face of the same width, so captions keep their places.
QFont FormFont();
// Sets the colour of a control's caption (and of the captions inside it).
void SetTextColour(QWidget *widget, const QColor &colour);

// ---- The window ------------------------------------------------------------

// A window message delivered as a Qt event of the message's own number.
class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(unsigned message, intptr_t wParam, intptr_t lParam)
        : QEvent(QEvent::Type(message)), WParam(wParam), LParam(lParam)
    {
    }
    const intptr_t WParam;
    const intptr_t LParam;
};

class TFormMain : public QMainWindow, public Ui::FormMain, public TMessageTarget {
    Q_OBJECT
public:
    static constexpr const char *kVersion = "1.0.2";

    // Creates the window; its tray icon's start-up event runs meanwhile.
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // Thread-safe: queues the message for the UI thread.
    void PostMessage(unsigned message, intptr_t wParam = 0, intptr_t lParam = 0) override;

    // What the start-up event decided.
    bool ShowMainFormAtStart() const { return CoolTrayIcon1->ShowMainFormAtStart(); }
    // True when start-up ended this instance (another one runs, or the
    // settings could not be reached); the program then exits with ExitCode().
    bool StartupEnded() const { return startupEnded_; }
    int ExitCode() const { return exitCode_; }

    // ---- Presentation, also used by the dial-up controller ----
    void UpdateTrayHint();
    void SetHintInternet(const QString &text);
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind);
    void SetStatusText(int panel, const QString &text);
    QString StatusText(int panel) const;
    void SetDialUpButtonEnabled(bool enabled);
    void SetDialControlsEnabled(bool enabled);
    void ShowErrorIfVisible(const QString &text);
    void ShowAccountData(const TAccountData &data);
    void ShowAccountError(int code);

    // ---- Dial-up controller (MainDialUp.cpp) ----
    int ConnectInternet();
    void ReportDialing();
    void ReportConnected();
    void ReportDialError(int Code);
    void NCreateEntryClick();
    void BtnDialUpClick();
    void WMLinkUp();
    void WMLinkDown();

    // ---- Menu, tray and button commands ----
    void NGoToWebClick();
    void NGoToPrivateClick();
    void NHelpClick();
    void NShowWindowClick();
    void CoolTrayIcon1DblClick();
    void NMMenuAccountClick();
    void NAccountUpdateClick();
    void BtnUpdateAccountClick();
    void NSettingsClick();
    void N8Click();
    void NExitClick();
    void Timer1Timer();

    TrayIcon *CoolTrayIcon1;
    QTimer *Timer1;
    // Hours of the refresh period; Timer1 ticks once an hour.
    int64_t RefreshPeriodHours() const { return periodHours_; }

    TToolTipMessage HintMessage;
    bool FirstRunDone = false;
    TAccessInetParam AccessParam;

signals:
    // The main window has closed: the program ends.
    void ProgramEnd();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void CoolTrayIcon1Startup(bool &ShowMainForm);
    void WMAccountUpdate();
    void WMAccountReady();
    void WMAccountFailed();
    void SetRefreshControlsEnabled(bool enabled);
    void OpenAddress(const std::string &address);
    void ConnectCommands();
    // Runs a handler; a failure of the settings store inside it is shown in an
    // error box instead of escaping into the event loop.
    void Guarded(const std::function<void()> &handler);

    QLabel *StatusPanel0;
    QLabel *StatusPanel1;
    bool queryRunning_ = false;
    int64_t periodHours_ = 0;
    int64_t hoursElapsed_ = 0;
    bool closeWithoutAsking_ = false;
    bool startupEnded_ = false;
    int exitCode_ = 0;
};

extern TFormMain *FormMain;
