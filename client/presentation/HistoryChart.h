#pragma once
// The balance history as its chart shows it, without a pixel: the cards of
// the chosen range as points with their hover texts, the balance line through
// them with every top-up drawn as a step, and the forecast from the last card
// to the day the balance runs out (the same date the status publishes).
// Moments are seconds since the epoch (the x axis), balances money (the y
// axis); the window only scales them.
#include <QString>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/BalanceHistory.h"

// The spans the chart offers, in the order offered.
enum class THistoryRange { Month, Quarter, Year, Everything };
inline constexpr std::array<THistoryRange, 4> kHistoryRanges{THistoryRange::Month, THistoryRange::Quarter,
                                                             THistoryRange::Year, THistoryRange::Everything};
inline constexpr THistoryRange kDefaultHistoryRange = THistoryRange::Quarter;
// The caption of a range in the chooser.
QString HistoryRangeText(THistoryRange range);
// The earliest moment a range shows at nowUtc; nothing for everything.
std::optional<std::int64_t> HistoryRangeStart(THistoryRange range, std::int64_t nowUtc);

// A balance as the card writes money: two decimals after a point.
QString MoneyText(double balance);

struct TChartPoint {
    std::int64_t Utc = 0;
    double Balance = 0;
    bool operator==(const TChartPoint &) const = default;
};

// One card of the history: where it lies and what hovering over it shows
// (its local date and time, and its balance).
struct TChartCard {
    TChartPoint At;
    QString Hover;
    bool operator==(const TChartCard &) const = default;
};

// A top-up: the balance rose between two cards; the line rises at the later one.
struct TChartStep {
    std::int64_t Utc = 0;
    double From = 0;
    double To = 0;
    bool operator==(const TChartStep &) const = default;
};

// The forecast: a straight line from the last card to the start of the day
// the balance runs out, where it reaches zero (or stays at a balance already
// below zero). A day farther than the shown span ahead cuts the line at the
// chart's edge; RunsOutOn keeps the day, Text says it.
struct TChartForecast {
    TChartPoint From;
    TChartPoint To;
    QString RunsOutOn; // yyyy-MM-dd
    QString Text;
    bool operator==(const TChartForecast &) const = default;
};

struct THistoryChart {
    std::vector<TChartCard> Cards;          // oldest first
    std::vector<TChartPoint> Line;          // the balance line's corners, left to right
    std::vector<TChartStep> Steps;          // the top-ups, oldest first
    std::optional<TChartForecast> Forecast; // none without a date from the last card
    std::int64_t FromUtc = 0, ToUtc = 0;    // the x axis
    // The y axis: zero and every balance within, from Low to High in whole
    // steps of YStep (1, 2, 2.5 or 5 times a power of ten; four or fewer).
    double Low = 0, High = 1, YStep = 0.25;
    bool operator==(const THistoryChart &) const = default;
};

// The chart of entries (oldest first) for range at nowUtc; dates and times
// are those of zone. Entries before the range's start are left out.
THistoryChart HistoryChart(const std::vector<platform::THistoryEntry> &entries, THistoryRange range,
                           std::int64_t nowUtc, const QTimeZone &zone);

// The texts of the chart window.
QString HistoryWindowTitle();
QString HistoryEmptyText();
QString HistoryReadingText();
QString HistoryFailedText(const QString &error);
QString HistoryRangeCaption();
QString ClearHistoryText();
QString ClearHistoryQuestion();
