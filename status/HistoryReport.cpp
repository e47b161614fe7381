/*
 * Turns recorded balance cards into text for three kinds of output, and a date option into the
 * second its day starts. The table and the CSV share one path: a card becomes five text fields in
 * a fixed order, then the format applies its own escaping and layout. JSON bypasses that path and
 * takes the values from the entry itself, so numbers stay numbers and a missing one is null. No
 * state is kept between calls, and entries come out in the order they are given.
 */
#include "status/HistoryReport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include "client/core/AccountNumbers.h"
#include "status/StatusReport.h"

namespace {

// Shortest digits that read back as the same double, with a point whatever the locale: 12.5 gives
// "12.5", not "12.500000".
QString Number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QDateTime Moment(const platform::THistoryEntry &entry)
{
    // The zone is set to UTC here because IsoTime writes its "Z" as a literal: a local time would
    // carry a false mark.
    return QDateTime::fromSecsSinceEpoch(entry.Utc, QTimeZone::utc());
}

// "2026-12-17T08:15:02Z"
QString IsoTime(const platform::THistoryEntry &entry)
{
    return Moment(entry).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// The card's fields as text, missing ones empty: time, balance, daily
// charge, days left, tariff.
QStringList Fields(const platform::THistoryEntry &entry, const QString &time)
{
    // The test is whether the optional holds a value, so a daily charge of 0 becomes "0" and a
    // missing one an empty field.
    return {time, Number(entry.Balance), entry.DailyCharge ? Number(*entry.DailyCharge) : QString(),
            entry.DaysLeft ? QString::number(*entry.DaysLeft) : QString(), QString::fromStdString(entry.Tariff)};
}

// A spreadsheet takes a cell that starts with one of these for a formula.
bool StartsFormula(const QString &field)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    // The number test spares negative amounts: "-12.5" stays a number in the sheet, while "=A1" or
    // "-x" counts as a formula.
    return !field.isEmpty() && starts.contains(field.front()) && !ReadDoubleNumber(field.toStdString());
}

QString CsvField(const QString &field)
{
    // The formula test needs the raw field: once escaped, a leading tab is no longer a tab.
    // Escaping also takes out line breaks, which leaves the comma and the quote as the characters
    // that call for quoting.
    const QString cell = EscapedControls(StartsFormula(field) ? QStringLiteral("'") + field : field);
    static const QRegularExpression special(QStringLiteral("[,\"]"));
    if (!cell.contains(special))
        return cell;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a "b", c becomes "a ""b"", c".
    QString quoted = cell;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QString HistoryTable(const std::vector<platform::THistoryEntry> &entries)
{
    std::vector<QStringList> rows{{QStringLiteral("Time (UTC)"), QStringLiteral("Balance"),
                                   QStringLiteral("Daily charge"), QStringLiteral("Days left"),
                                   QStringLiteral("Tariff")}};
    for (const auto &entry : entries) {
        QStringList fields = Fields(entry, Moment(entry).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        for (QString &field : fields)
            field = field.isEmpty() ? QStringLiteral("—") : EscapedControls(field);
        rows.push_back(fields);
    }
    // Four widths for five columns, as the tariff comes last and is not padded. The captions are
    // row 0 and count too, so with no entries the table is still an aligned header line.
    qsizetype widths[4] = {};
    for (const QStringList &row : rows)
        for (int column = 0; column < 4; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    QString text;
    for (const QStringList &row : rows) {
        // The time left, the numbers right, the tariff last and unpadded.
        text += row[0].leftJustified(widths[0]);
        for (int column = 1; column < 4; ++column)
            text += QStringLiteral("  ") + row[column].rightJustified(widths[column]);
        text += QStringLiteral("  ") + row[4] + u'\n';
    }
    return text;
}

QByteArray HistoryCsv(const std::vector<platform::THistoryEntry> &entries)
{
    QString text = QStringLiteral("time,balance,daily_charge,days_left,tariff\r\n");
    for (const auto &entry : entries) {
        QStringList fields = Fields(entry, IsoTime(entry));
        for (QString &field : fields)
            field = CsvField(field);
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QByteArray HistoryJson(const std::vector<platform::THistoryEntry> &entries)
{
    QJsonArray array;
    for (const auto &entry : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("Time"), IsoTime(entry));
        object.insert(QStringLiteral("Balance"), entry.Balance);
        object.insert(QStringLiteral("DailyCharge"),
                      entry.DailyCharge ? QJsonValue(*entry.DailyCharge) : QJsonValue(QJsonValue::Null));
        object.insert(QStringLiteral("DaysLeft"),
                      entry.DaysLeft ? QJsonValue(*entry.DaysLeft) : QJsonValue(QJsonValue::Null));
        object.insert(QStringLiteral("Tariff"), QString::fromStdString(entry.Tariff));
        array.append(object);
    }
    return CompactJson(QJsonDocument(array));
}

std::optional<std::int64_t> UtcDayStart(const QString &date)
{
    // The pattern fixes the shape, the calendar check below the value: "2026-02-30" passes the
    // first and fails the second.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(date).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    // 1970-01-02, for example, gives 86400.
    return day.startOfDay(QTimeZone::utc()).toSecsSinceEpoch();
}
