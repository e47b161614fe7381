#pragma once
// The presentation rules of the client: every text and state the main window,
// its tray icon and the settings dialog show, computed from the account card
// and the refresh and dial-up outcomes. Plain values over Qt Core, no widget:
// the forms only apply what these return, in the order given.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <optional>
#include <string>

#include "client/core/Account.h"

// The application's title: the caption of its message boxes and the first
// line of the tray hint.
inline const QString kAppTitle = QStringLiteral("Balvix - просмотр баланса");

// ---- Balloons --------------------------------------------------------------

// The standard icons of a balloon, numbered as the notification area numbers them.
enum class TBalloonKind { Info = 1, Warning = 2, Error = 3 };
Q_DECLARE_METATYPE(TBalloonKind)

struct TBalloon {
    QString Title;
    QString Text;
    TBalloonKind Kind = TBalloonKind::Info;
    bool operator==(const TBalloon &) const = default;
};

// ---- Tray hint -------------------------------------------------------------

// The three texts of the tray hint.
struct TToolTipMessage {
    QString Deposit;
    QString Days;
    QString Internet;
};

// The hint as the tray shows it, lines separated by LF CR; the control
// characters of the texts are escapes, so each stays on its line.
QString ComposeTrayHint(const TToolTipMessage &hint);

// ---- The account card ------------------------------------------------------

// The hint while a refresh runs, and the balance panel then.
QString RefreshingHint();
QString RefreshingPanel();
// The status bar's panels before anything is shown in them.
QString BalancePanelAtStart();
QString InternetPanelAtStart();

// Hint text of a balance or day count that is not known.
QString UnknownText();

// time in the system's long time format (hours, minutes and seconds, without
// a time zone).
QString LongTimeText(const QTime &time);

// True when the days left, read as a number, are 1 or less. Texts that are no
// number never warn.
bool DaysWarnLowBalance(const std::string &days);

// What a decoded card shows: the five value labels, the balance panel
// (stamped with now) and, when the money runs out, a warning balloon.
struct TAccountShown {
    QString FIO;
    QString Rate;
    QString Deposit;
    QString Days;
    QString UID;
    QString Panel;
    std::optional<TBalloon> Warning;
};
TAccountShown AccountShown(const TAccountData &data, const QTime &now);

// The message (box and balloon) and the short text (status bar) of a failed
// refresh; empty texts for a code that is no failure.
struct TAccountErrorText {
    QString Message;
    QString Short;
};
TAccountErrorText AccountErrorText(int code);

// What a failed refresh shows: the message (for the error box), the balance
// panel and the balloon.
struct TAccountFailure {
    QString Message;
    QString Panel;
    TBalloon Balloon;
};
TAccountFailure AccountFailure(int code);

// ---- The connection --------------------------------------------------------

// Report codes of the dial-up controller that are not the library's: the
// entry could not be created, and the link was found gone.
constexpr int kCreationFailed = -1;
constexpr int kLinkDropped = -2;

// The message (box and balloon) and the state text (hint and panel) of a
// dial-up error. Codes are told apart by value alone, whoever returned them.
struct TDialErrorText {
    QString Message;
    QString State;
};
TDialErrorText DialErrorText(int code, const QString &supportPhone);

// What one report of the connection shows, in the order the window applies
// it: the hint's Internet line, the balloon, the Internet panel, then the
// dial-up button (left as it is when unset) and, only while the window is
// visible, an error box (none when empty).
struct TInternetReport {
    QString State;
    TBalloon Balloon;
    QString Panel;
    std::optional<bool> DialUpButtonEnabled;
    QString ErrorBox;
};
TInternetReport DialingReport();
TInternetReport ConnectedReport();
TInternetReport DialErrorReport(int code, const QString &supportPhone);

// Every kind of text each status bar panel can show, whatever the card or
// the error code, so that the window can make room for the longest.
QStringList BalancePanelTexts();
QStringList InternetPanelTexts();

// The questions and the notice of the create/repair flow, for the entry
// (the connection's name).
QString EntryActiveQuestion(const QString &entry);
QString EntryKeptNotice(const QString &entry);
QString EntryCreatedQuestion();
QString EntryActivatedQuestion();

// ---- The main window -------------------------------------------------------

// The information box of a first start, and the question before the window
// closes the program.
QString FirstRunNotice();
QString ExitQuestion();
// The warning of a start that found the settings file damaged and moved it
// to movedTo; the program then starts as at a first run.
QString BrokenSettingsNotice(const QString &movedTo);
// The warning when the balance history file was found damaged and moved to
// movedTo; the history then starts anew.
QString BrokenHistoryNotice(const QString &movedTo);
// The warning of a start whose stored password could not be read back (its
// protection key lost or damaged): the other settings stay as they were, and
// the settings dialog opens with the user name login filled in for the
// password to be given again.
QString UnreadablePasswordNotice(const QString &login);
// The same for standard error, as one line without its LF, naming the
// place where the protection key was looked for (keyPlace: the key file) for
// whoever looks after the computer.
QString UnreadablePasswordErrorLine(const QString &login, const QString &keyPlace);

// ---- The settings dialog ---------------------------------------------------

// The error boxes of Apply: a period that is no number, and a user name or
// password that is empty after trimming.
QString BadPeriodText();
QString BadSettingsText();

// The refresh period typed into the dialog: a whole number of hours from 0 to
// 2^31-1, blanks around it and a sign allowed; nullopt for anything else.
std::optional<int32_t> ParseRefreshPeriod(const QString &text);

// The key filter of the user name and password fields: the characters that
// may be typed there (the ASCII letters and digits).
bool IsCredentialChar(QChar c);
