#pragma once
// How balvix-status prints the balance history the client recorded: a table
// for people, CSV and JSON for scripts. Times are UTC.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/BalanceHistory.h"

// One row a card under a row of captions, the columns aligned; a missing
// value shows as "—", the tariff's control characters as escapes.
QString HistoryTable(const std::vector<platform::THistoryEntry> &entries);
// A header row, then one record a card, as RFC 4180 has it: CRLF after each,
// a field holding a comma or a quote in quotes (the quote doubled); a missing
// value is an empty field. A field is text to a spreadsheet: one that would
// start a formula ("=", "+", "-", "@", a tab or a carriage return first, and
// no plain number) gets a leading "'", and control characters are escapes as
// in the table.
QByteArray HistoryCsv(const std::vector<platform::THistoryEntry> &entries);
// One JSON array of objects {Time, Balance, DailyCharge, DaysLeft, Tariff};
// a missing value is null.
QByteArray HistoryJson(const std::vector<platform::THistoryEntry> &entries);

// The first second (UTC) of a day written yyyy-MM-dd; nullopt for anything
// else.
std::optional<std::int64_t> UtcDayStart(const QString &date);
