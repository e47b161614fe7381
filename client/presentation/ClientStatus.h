#pragma once
// What the client tells the desktop and the shell about itself: the account
// card, the refresh and the connection exactly as the window shows them,
// plus the date the money runs out. Fed by the window from the same
// presentation rules it applies (Presentation.h); every change is reported
// as the properties that changed.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "client/core/Account.h"
#include "common/SharedNames.h"
#include "client/presentation/Presentation.h"

// The refresh states as published.
inline const QString kStateIdle = QString::fromLatin1(shared::kStateIdle);
inline const QString kStateRefreshing = QString::fromLatin1(shared::kStateRefreshing);
inline const QString kStateFailed = QString::fromLatin1(shared::kStateFailed);

struct TClientStatus {
    QString Name;            // the full name label
    QString Tariff;          // the tariff label
    QString Deposit;         // the balance label
    QString Days;            // the days-left label
    QString AccountNumber;   // the account number label
    bool LowBalance = false; // the low-balance warning holds for the shown card
    QString LastUpdate;      // when the shown card arrived: UTC, ISO 8601; empty before the first
    QString State = kStateIdle;
    QString LastError; // the message of the failed refresh; empty unless State is "failed"
    QString Internet;  // the Internet state text of the tray hint
    QString RunsOutOn; // the forecast (RunsOutOn below), yyyy-MM-dd or empty
    bool operator==(const TClientStatus &) const = default;
};

// The status as D-Bus properties, by name.
QVariantMap StatusProperties(const TClientStatus &status);

// The date on which the balance runs out at the daily charge: today plus the
// days of service the card shows (today when none are left). Empty when the
// charge is unknown, zero or negative, when the balance is no number, or when
// the date lies beyond the year 9999.
QString RunsOutOn(const TAccountData &data, std::optional<double> dailyCharge, const QDate &today);

// The published status and its changes, in the order the window shows them.
class TStatusBoard {
public:
    const TClientStatus &Status() const { return status_; }
    // Called with the properties that changed, after every change.
    std::function<void(const QVariantMap &changed)> OnChange;

    // A refresh has started (the window shows "идет обновление").
    void RefreshStarted();
    // A card has been shown; when is the moment its panel was stamped.
    void CardShown(const TAccountShown &shown, const QString &runsOutOn, const QDateTime &when);
    // A refresh has failed and its error has been shown.
    void RefreshFailed(const TAccountFailure &failure);
    // The account number label alone has changed (the stored number, shown
    // when no server answered).
    void AccountNumberShown(const QString &number);
    // The Internet state text has changed.
    void InternetShown(const QString &state);

private:
    void Apply(const TClientStatus &next);
    TClientStatus status_;
};
