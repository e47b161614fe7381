/*
 * Turns history entries into plain chart data. HistoryChart filters the entries and builds cards,
 * line and steps in one pass, then fixes the time axis, adds the forecast from the last kept entry
 * and finally rounds the balance axis. That order matters: the forecast is limited by the time
 * axis and may then extend it. The input must be sorted by time, because neighbours are compared
 * and the first and last cards give the axis its ends.
 */
#include "client/presentation/HistoryChart.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "client/core/Account.h"
#include "client/core/AccountNumbers.h"
#include "client/presentation/ClientStatus.h"

namespace {

// Ranges count fixed days of 86400 seconds, so a clock change can move the local hour at which a
// range starts.
constexpr std::int64_t kDay = 24 * 60 * 60;

std::int64_t RangeSeconds(THistoryRange range)
{
    switch (range) {
    case THistoryRange::Month:
        return 30 * kDay;
    case THistoryRange::Quarter:
        return 90 * kDay;
    case THistoryRange::Year:
        return 365 * kDay;
    case THistoryRange::Everything:
        break;
    }
    // Everything has no length; HistoryRangeStart answers for it without asking here.
    return 0;
}

QDateTime Moment(std::int64_t utc, const QTimeZone &zone)
{
    return QDateTime::fromSecsSinceEpoch(utc, zone);
}

QString HoverText(const TChartPoint &at, const QTimeZone &zone)
{
    return Moment(at.Utc, zone).toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral("\nОстаток на счету: ") +
           MoneyText(at.Balance);
}

// The day the balance of entry runs out, by the rule the status publishes,
// counted from the entry's own day.
QString RunsOutOnOf(const platform::THistoryEntry &entry, const QTimeZone &zone)
{
    if (!entry.DailyCharge)
        return {};
    TAccountData data;
    // Seventeen significant digits let a double pass through text and back unchanged.
    data.Deposit = QString::number(entry.Balance, 'g', 17).toStdString();
    // The days recorded with the entry come first; they are worked out from balance and charge
    // only when the entry has none.
    data.Days = entry.DaysLeft ? std::to_string(*entry.DaysLeft) : DaysOfService(data.Deposit, *entry.DailyCharge);
    return RunsOutOn(data, entry.DailyCharge, Moment(entry.Utc, zone).date());
}

std::optional<TChartForecast> ForecastOf(const platform::THistoryEntry &last, std::int64_t edgeUtc,
                                         const QTimeZone &zone)
{
    const QString day = RunsOutOnOf(last, zone);
    if (day.isEmpty())
        return std::nullopt;
    const TChartPoint from{last.Utc, last.Balance};
    const std::int64_t dayStart = QDate::fromString(day, Qt::ISODate).startOfDay(zone).toSecsSinceEpoch();
    // If the balance runs out on the card's own day, that day's start is already past, so the line
    // ends at the card's moment. A debt keeps its level: for -20 the end is min(0, -20) = -20.
    TChartPoint to{std::max(dayStart, last.Utc), std::min(0.0, last.Balance)};
    // The cut point is interpolated along the line. From 100 on day 0 to 0 on day 40 with the edge
    // on day 10, share is 0.25 and the balance there 75. The two conditions also keep the divisor
    // above zero.
    if (to.Utc > edgeUtc && edgeUtc > from.Utc) {
        const double share = double(edgeUtc - from.Utc) / double(to.Utc - from.Utc);
        to = {edgeUtc, from.Balance + (to.Balance - from.Balance) * share};
    }
    const QString text = QStringLiteral("Прогноз: деньги на счету закончатся ") +
                         QDate::fromString(day, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
    return TChartForecast{from, to, day, text};
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least raw.
double RoundStep(double raw)
{
    // Needs raw above zero, since the logarithm gives no usable power otherwise. For 30 the power
    // is 10, and of 10, 20, 25 and 50 the first that suffices is 50.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0})
        if (factor * power >= raw)
            return factor * power;
    // Reached when raw is more than five times the power: 70 gives 100.
    return 10 * power;
}

} // namespace

QString HistoryRangeText(THistoryRange range)
{
    switch (range) {
    case THistoryRange::Month:
        return QStringLiteral("30 дней");
    case THistoryRange::Quarter:
        return QStringLiteral("90 дней");
    case THistoryRange::Year:
        return QStringLiteral("Год");
    case THistoryRange::Everything:
        break;
    }
    return QStringLiteral("Вся история");
}

std::optional<std::int64_t> HistoryRangeStart(THistoryRange range, std::int64_t nowUtc)
{
    if (range == THistoryRange::Everything)
        return std::nullopt;
    return nowUtc - RangeSeconds(range);
}

QString MoneyText(double balance)
{
    // Never "-0.00" for a debt of less than a kopeck.
    const double rounded = std::round(balance * 100) / 100;
    // A value of -0.004 rounds to negative zero, which compares equal to 0 and is replaced by a
    // plain 0.0, giving "0.00".
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

THistoryChart HistoryChart(const std::vector<platform::THistoryEntry> &entries, THistoryRange range,
                           std::int64_t nowUtc, const QTimeZone &zone)
{
    THistoryChart chart;
    const std::optional<std::int64_t> start = HistoryRangeStart(range, nowUtc);
    const platform::THistoryEntry *last = nullptr;
    for (const platform::THistoryEntry &entry : entries) {
        // An entry exactly at the start is kept. A skipped one never becomes last, so a rise
        // across the start of the range draws no step.
        if (start && entry.Utc < *start)
            continue;
        const TChartPoint at{entry.Utc, entry.Balance};
        // The extra corner makes the rise vertical: 20 followed by 120 puts (later moment, 20) and
        // then (later moment, 120) on the line. A fall gets no corner and is drawn as a slope.
        if (last && entry.Balance > last->Balance) {
            chart.Steps.push_back({entry.Utc, last->Balance, entry.Balance});
            chart.Line.push_back({entry.Utc, last->Balance});
        }
        chart.Line.push_back(at);
        chart.Cards.push_back({at, HoverText(at, zone)});
        last = &entry;
    }

    // A bounded range starts at its full length back even if its first card is later; an unbounded
    // one starts at its first card, or a day ago without cards.
    chart.FromUtc = start ? *start : chart.Cards.empty() ? nowUtc - kDay : chart.Cards.front().At.Utc;
    // A card stamped later than nowUtc, as after the clock was set back, still lies within the
    // axis.
    chart.ToUtc = std::max(nowUtc, chart.Cards.empty() ? nowUtc : chart.Cards.back().At.Utc);
    // A lone card at nowUtc would otherwise leave an axis of no width.
    if (chart.ToUtc - chart.FromUtc < kDay)
        chart.FromUtc = chart.ToUtc - kDay;
    if (last) {
        // The forecast looks ahead at most as far as the chart looks back.
        chart.Forecast = ForecastOf(*last, chart.ToUtc + (chart.ToUtc - chart.FromUtc), zone);
        // Done after the limit was computed from the old edge, so a span of 90 days grows to 180
        // at most.
        if (chart.Forecast)
            chart.ToUtc = std::max(chart.ToUtc, chart.Forecast->To.Utc);
    }

    chart.Low = 0;
    chart.High = 0;
    // The line is enough to scan: it holds each card's balance, and the forecast ends between zero
    // and the last of them.
    for (const TChartPoint &point : chart.Line) {
        chart.Low = std::min(chart.Low, point.Balance);
        chart.High = std::max(chart.High, point.Balance);
    }
    // True only when both are still zero, without cards or with zero balances alone. The axis then
    // runs from 0 to 1, and RoundStep gets a value above zero.
    if (chart.High <= chart.Low)
        chart.High = chart.Low + 1;
    // For balances from -20 to 130 a quarter of the span is 37.5, the step 50, and the axis runs
    // from -50 to 150.
    chart.YStep = RoundStep((chart.High - chart.Low) / 4);
    chart.Low = std::floor(chart.Low / chart.YStep) * chart.YStep;
    chart.High = std::ceil(chart.High / chart.YStep) * chart.YStep;
    return chart;
}

QString HistoryWindowTitle()
{
    return QStringLiteral("Balvix - история баланса");
}

QString HistoryEmptyText()
{
    return QStringLiteral("За выбранный срок карточек нет");
}

QString HistoryReadingText()
{
    return QStringLiteral("Чтение истории...");
}

QString HistoryFailedText(const QString &error)
{
    // The error is appended as it came, neither translated nor shortened.
    return QStringLiteral("Не удалось прочитать историю: ") + error;
}

QString HistoryRangeCaption()
{
    return QStringLiteral("Период:");
}

QString ClearHistoryText()
{
    return QStringLiteral("Очистить историю");
}

QString ClearHistoryQuestion()
{
    return QStringLiteral("Удалить всю историю баланса с этого компьютера? Вернуть её будет нельзя.");
}
