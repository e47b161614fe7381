/*
 * Keeps one status record and turns each event of the window into a changed copy of it. Apply
 * stores the copy, compares it with the old record property by property and hands only the
 * differences to OnChange, so an event that repeats known values is silent. The run-out date is
 * worked out apart, by RunsOutOn, and arrives with the card as ready text.
 */
#include "client/presentation/ClientStatus.h"

#include <cmath>

#include "client/core/AccountNumbers.h"

QVariantMap StatusProperties(const TClientStatus &s)
{
    // Apply compares these maps, so a field missing here would change without being reported.
    return {{QStringLiteral("Name"), s.Name},
            {QStringLiteral("Tariff"), s.Tariff},
            {QStringLiteral("Deposit"), s.Deposit},
            {QStringLiteral("Days"), s.Days},
            {QStringLiteral("AccountNumber"), s.AccountNumber},
            {QStringLiteral("LowBalance"), s.LowBalance},
            {QStringLiteral("LastUpdate"), s.LastUpdate},
            {QStringLiteral("State"), s.State},
            {QStringLiteral("LastError"), s.LastError},
            {QStringLiteral("Internet"), s.Internet},
            {QStringLiteral("RunsOutOn"), s.RunsOutOn}};
}

QString RunsOutOn(const TAccountData &data, std::optional<double> dailyCharge, const QDate &today)
{
    // NaN is not caught by the comparison with zero, hence the separate test for a finite charge.
    if (!dailyCharge || !std::isfinite(*dailyCharge) || *dailyCharge <= 0)
        return {};
    const std::optional<long double> deposit = ReadExtendedNumber(data.Deposit);
    const std::optional<double> days = ReadDoubleNumber(data.Days);
    if (!deposit || !days)
        return {};
    // The card shows "0" also for a quotient too large to count: no date then.
    if (*days <= 0 && *deposit >= *dailyCharge)
        return {};
    // What is left here is a balance below one day's charge: 5 at a charge of 10 gives today,
    // while 10 with zero days has already given no date.
    if (*days <= 0)
        return today.toString(Qt::ISODate);
    // An ISO date has four digits of year.
    if (*days > 1e7)
        return {};
    // The bound above keeps the cast in range. A part of a day is dropped: 12.9 days add 12.
    const QDate end = today.addDays(qint64(*days));
    return end.isValid() && end.year() <= 9999 ? end.toString(Qt::ISODate) : QString();
}

void TStatusBoard::RefreshStarted()
{
    TClientStatus next = status_;
    next.State = kStateRefreshing;
    next.LastError.clear();
    Apply(next);
}

void TStatusBoard::CardShown(const TAccountShown &shown, const QString &runsOutOn, const QDateTime &when)
{
    TClientStatus next = status_;
    next.Name = shown.FIO;
    next.Tariff = shown.Rate;
    next.Deposit = shown.Deposit;
    next.Days = shown.Days;
    next.AccountNumber = shown.UID;
    next.LowBalance = shown.Warning.has_value();
    next.LastUpdate = when.toUTC().toString(Qt::ISODate);
    next.State = kStateIdle;
    next.LastError.clear();
    next.RunsOutOn = runsOutOn;
    Apply(next);
}

void TStatusBoard::RefreshFailed(const TAccountFailure &failure)
{
    // The card's fields and LastUpdate stay, so the last card received remains published beside
    // the error.
    TClientStatus next = status_;
    next.State = kStateFailed;
    next.LastError = failure.Message;
    Apply(next);
}

void TStatusBoard::AccountNumberShown(const QString &number)
{
    TClientStatus next = status_;
    next.AccountNumber = number;
    Apply(next);
}

void TStatusBoard::InternetShown(const QString &state)
{
    TClientStatus next = status_;
    next.Internet = state;
    Apply(next);
}

void TStatusBoard::Apply(const TClientStatus &next)
{
    const QVariantMap before = StatusProperties(status_);
    const QVariantMap after = StatusProperties(next);
    // Stored after the old map is taken and before OnChange runs, so a handler that reads Status()
    // gets the new values.
    status_ = next;
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (!changed.isEmpty() && OnChange)
        OnChange(changed);
}
