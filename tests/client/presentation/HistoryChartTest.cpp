// The balance history's chart as values: which cards a range shows, the line
// with its top-up steps, the forecast to the day the money runs out, the hover
// texts and the money format.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <string>
#include <vector>

#include "client/presentation/HistoryChart.h"

namespace {

using platform::THistoryEntry;

// Must stay above At and kNow: kNow is computed at start-up through At's default zone, and objects
// in one file are initialised from top to bottom.
const QTimeZone kUtc = QTimeZone::utc();
constexpr std::int64_t kDay = 86400;

// Takes whole hours only; a test that needs minutes builds its own QDateTime. The default of noon
// puts a moment half a day from either midnight, which is where the half days in the forecast
// cases come from.
std::int64_t At(int year, int month, int day, int hour = 12, const QTimeZone &zone = kUtc)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), zone).toSecsSinceEpoch();
}

// Now: 17 December 2026, noon UTC.
const std::int64_t kNow = At(2026, 12, 17);

// Without a charge the card gives no forecast, so the range and line tests can leave both optional
// values out. All cards carry the same last field.
THistoryEntry Card(std::int64_t utc, double balance, std::optional<double> charge = std::nullopt,
                   std::optional<int> daysLeft = std::nullopt)
{
    return {utc, balance, charge, daysLeft, "Домашний"};
}

// Keeps the order of the chart, so comparing the result checks the order of the cards, oldest
// first, as well as which ones are shown.
std::vector<std::int64_t> CardMoments(const THistoryChart &chart)
{
    std::vector<std::int64_t> moments;
    for (const TChartCard &card : chart.Cards)
        moments.push_back(card.At.Utc);
    return moments;
}

// The shown moments are listed oldest first. fromUtc is the expected left edge of the chart, which
// need not be the moment of a card.
struct RangeCase {
    THistoryRange range;
    std::vector<std::int64_t> shown;
    std::int64_t fromUtc;
};

class Ranges : public testing::TestWithParam<RangeCase> {};

// Cards of 400, 100, 40 and 2 days ago.
const std::vector<THistoryEntry> kSpread{Card(kNow - 400 * kDay, 500), Card(kNow - 100 * kDay, 400),
                                         Card(kNow - 40 * kDay, 300), Card(kNow - 2 * kDay, 200)};

TEST_P(Ranges, ShowTheCardsOfTheirSpan)
{
    const RangeCase &c = GetParam();
    const THistoryChart chart = HistoryChart(kSpread, c.range, kNow, kUtc);
    EXPECT_EQ(CardMoments(chart), c.shown) << HistoryRangeText(c.range).toStdString();
    // The span starts at the edge of the range, not at its first card: Month begins 30 days back
    // although its only card is 2 days old.
    EXPECT_EQ(chart.FromUtc, c.fromUtc);
    EXPECT_EQ(chart.ToUtc, kNow);
    // The whole history has no start that follows from the present moment alone, so the function
    // returns none; the chart then begins at its oldest card, here 400 days back.
    EXPECT_EQ(HistoryRangeStart(c.range, kNow),
              c.range == THistoryRange::Everything ? std::nullopt : std::optional(c.fromUtc));
}

INSTANTIATE_TEST_SUITE_P(
    Spans, Ranges,
    testing::Values(RangeCase{THistoryRange::Month, {kNow - 2 * kDay}, kNow - 30 * kDay},
                    RangeCase{THistoryRange::Quarter, {kNow - 40 * kDay, kNow - 2 * kDay}, kNow - 90 * kDay},
                    RangeCase{
                        THistoryRange::Year, {kNow - 100 * kDay, kNow - 40 * kDay, kNow - 2 * kDay}, kNow - 365 * kDay},
                    RangeCase{THistoryRange::Everything,
                              {kNow - 400 * kDay, kNow - 100 * kDay, kNow - 40 * kDay, kNow - 2 * kDay},
                              kNow - 400 * kDay}));

TEST(HistoryRanges, AreOfferedShortestFirstWithNinetyDaysChosen)
{
    // Walks the ranges in their declared order, so a reordered, added or dropped range fails the
    // comparison as surely as a changed text.
    QStringList texts;
    for (THistoryRange range : kHistoryRanges)
        texts << HistoryRangeText(range);
    EXPECT_EQ(texts, QStringList({"30 дней", "90 дней", "Год", "Вся история"}));
    EXPECT_EQ(kDefaultHistoryRange, THistoryRange::Quarter);
}

// The name goes into each failure message, as the generated tests are only numbered. In line, a
// top-up takes two corners with the same day index, one at the old balance and one at the new.
// Low, high and step describe the balance axis.
struct LineCase {
    std::string name;
    std::vector<double> balances;             // one card a day, the last one yesterday
    std::vector<std::pair<int, double>> line; // corners: day index, balance
    std::vector<std::pair<double, double>> steps;
    double low, high, step;
};

class Lines : public testing::TestWithParam<LineCase> {};

TEST_P(Lines, RiseAsStepsAndFallStraight)
{
    const LineCase &c = GetParam();
    std::vector<THistoryEntry> entries;
    // With three balances, index 0 is three days before now and index 2 is yesterday. The expected
    // corners go through the same conversion, so their indices must lie within balances.
    auto day = [&](int i) { return kNow - std::int64_t(c.balances.size() - i) * kDay; };
    for (size_t i = 0; i < c.balances.size(); ++i)
        entries.push_back(Card(day(int(i)), c.balances[i]));
    const THistoryChart chart = HistoryChart(entries, THistoryRange::Quarter, kNow, kUtc);

    std::vector<TChartPoint> line;
    for (const auto &[i, balance] : c.line)
        line.push_back({day(i), balance});
    EXPECT_EQ(chart.Line, line) << c.name;
    std::vector<std::pair<double, double>> steps;
    for (const TChartStep &step : chart.Steps)
        steps.emplace_back(step.From, step.To);
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(chart.Low, c.low) << c.name;
    EXPECT_EQ(chart.High, c.high) << c.name;
    EXPECT_EQ(chart.YStep, c.step) << c.name;
    EXPECT_EQ(chart.Cards.size(), c.balances.size()) << c.name;
}

// In the top-up case the line stays flat at 50 until day 2 and then goes straight up to 250, while
// the fall from 100 to 50 is one sloping line. In every case the axis includes zero and both its
// ends are multiples of the step: 250 gives 0 to 300 by 100, and -30 with 120 gives -50 to 150 by
// 50.
INSTANTIATE_TEST_SUITE_P(
    Balances, Lines,
    testing::Values(LineCase{"charges only", {100, 90, 80}, {{0, 100}, {1, 90}, {2, 80}}, {}, 0, 100, 25},
                    LineCase{"a top-up between two cards",
                             {100, 50, 250, 240},
                             {{0, 100}, {1, 50}, {2, 50}, {2, 250}, {3, 240}},
                             {{50, 250}},
                             0,
                             300,
                             100},
                    LineCase{"the same balance twice is no step", {70, 70}, {{0, 70}, {1, 70}}, {}, 0, 80, 20},
                    LineCase{"a debt paid off", {-30, 120}, {{0, -30}, {1, -30}, {1, 120}}, {{-30, 120}}, -50, 150, 50},
                    LineCase{"zero alone", {0}, {{0, 0}}, {}, 0, 1, 0.25},
                    LineCase{"a balance of 437.50", {437.5}, {{0, 437.5}}, {}, 0, 600, 200}));

// Everything has no start of its own and here no oldest card either, so the span falls back to the
// last day. Both axes keep a width above zero.
TEST(HistoryChart, WithoutCardsShowsTheEmptySpan)
{
    const THistoryChart chart = HistoryChart({}, THistoryRange::Everything, kNow, kUtc);
    EXPECT_TRUE(chart.Cards.empty());
    EXPECT_TRUE(chart.Line.empty());
    EXPECT_FALSE(chart.Forecast);
    EXPECT_EQ(chart.FromUtc, kNow - kDay);
    EXPECT_EQ(chart.ToUtc, kNow);
    EXPECT_EQ(chart.Low, 0);
    EXPECT_EQ(chart.High, 1);
}

// An empty target means that no forecast is expected, and runsOutOn is then not compared.
struct ForecastCase {
    std::string name;
    THistoryEntry last;
    std::optional<TChartPoint> to; // none: no forecast
    QString runsOutOn;
};

class Forecasts : public testing::TestWithParam<ForecastCase> {};

TEST_P(Forecasts, RunFromTheLastCardToTheDayTheMoneyEnds)
{
    const ForecastCase &c = GetParam();
    // The earlier card has a charge and days of its own, so a forecast taken from the wrong card
    // would show. In the case with no daily charge it must not stand in for the last card.
    const std::vector<THistoryEntry> entries{Card(kNow - 10 * kDay, 900, 10.0, 90), c.last};
    const THistoryChart chart = HistoryChart(entries, THistoryRange::Month, kNow, kUtc);
    // Stops the test on a mismatch, since the lines below read through the optional.
    ASSERT_EQ(chart.Forecast.has_value(), c.to.has_value()) << c.name;
    if (!c.to)
        return;
    EXPECT_EQ(chart.Forecast->From, (TChartPoint{c.last.Utc, c.last.Balance})) << c.name;
    EXPECT_EQ(chart.Forecast->To.Utc, c.to->Utc) << c.name;
    // Compared with a tolerance because a line cut short ends at a computed fraction, about 297.48
    // of 600.
    EXPECT_NEAR(chart.Forecast->To.Balance, c.to->Balance, 1e-9) << c.name;
    EXPECT_EQ(chart.Forecast->RunsOutOn, c.runsOutOn) << c.name;
    // The chart reaches past now only as far as the forecast does.
    EXPECT_EQ(chart.ToUtc, std::max(kNow, c.to->Utc)) << c.name;
}

// 15 days from 17 December is 1 January, and the line ends at its first midnight, 14.5 days after
// the noon card. With 0 or -3 days that midnight would lie before the card, so the line ends at
// the card itself. A line cut at the span still names the full date: 60 days give 15 February.
INSTANTIATE_TEST_SUITE_P(
    LastCards, Forecasts,
    testing::Values(ForecastCase{"15 days left", Card(kNow, 150, 10.0, 15), TChartPoint{At(2027, 1, 1, 0), 0},
                                 "2027-01-01"},
                    ForecastCase{"days worked out from the charge when the card gave none", Card(kNow, 150, 10.0),
                                 TChartPoint{At(2027, 1, 1, 0), 0}, "2027-01-01"},
                    ForecastCase{"less than a day: down to zero at the card", Card(kNow, 5, 10.0, 0),
                                 TChartPoint{kNow, 0}, "2026-12-17"},
                    ForecastCase{"already in debt: the debt stays", Card(kNow, -30, 10.0, -3), TChartPoint{kNow, -30},
                                 "2026-12-17"},
                    // 30 days shown: the line stops 30 days ahead, 30 of its 59.5 days down.
                    ForecastCase{"farther than the span ahead", Card(kNow, 600, 10.0, 60),
                                 TChartPoint{kNow + 30 * kDay, 600 * (1 - 30 / 59.5)}, "2027-02-15"},
                    ForecastCase{"no daily charge", Card(kNow, 150, std::nullopt, 15), std::nullopt, ""},
                    ForecastCase{"a charge of zero", Card(kNow, 150, 0.0, 0), std::nullopt, ""},
                    ForecastCase{"too many days to count", Card(kNow, 1e30, 1.0), std::nullopt, ""}));

TEST(HistoryChart, ForecastCountsFromTheCardsOwnLocalDay)
{
    // 23:30 in Moscow on 16 December is 20:30 UTC: 15 days from the 16th.
    const QTimeZone moscow("Europe/Moscow");
    const std::int64_t lateEvening = QDateTime(QDate(2026, 12, 16), QTime(23, 30), moscow).toSecsSinceEpoch();
    // Now is already the 17th, so counting from now instead of from the card would give 1 January.
    const THistoryChart chart = HistoryChart({Card(lateEvening, 150, 10.0, 15)}, THistoryRange::Month, kNow, moscow);
    ASSERT_TRUE(chart.Forecast);
    EXPECT_EQ(chart.Forecast->RunsOutOn, "2026-12-31");
    // The line ends at midnight in the chart's zone, which is 21:00 UTC on the 30th.
    EXPECT_EQ(chart.Forecast->To.Utc, QDateTime(QDate(2026, 12, 31), QTime(0, 0), moscow).toSecsSinceEpoch());
    EXPECT_EQ(chart.Forecast->Text, "Прогноз: деньги на счету закончатся 31.12.2026");
}

TEST(HistoryChart, HoverShowsTheLocalDateAndTheBalance)
{
    const QTimeZone moscow("Europe/Moscow");
    // Moscow is three hours ahead of UTC: 21:00 on the 16th becomes midnight on the 17th, so the
    // date changes along with the hour.
    const THistoryChart chart = HistoryChart({Card(At(2026, 12, 16, 21), 150), Card(At(2026, 12, 17, 9), -12.5)},
                                             THistoryRange::Month, kNow, moscow);
    ASSERT_EQ(chart.Cards.size(), 2u);
    EXPECT_EQ(chart.Cards[0].Hover, "17.12.2026 00:00\nОстаток на счету: 150.00");
    EXPECT_EQ(chart.Cards[1].Hover, "17.12.2026 12:00\nОстаток на счету: -12.50");
}

TEST(MoneyText, WritesTwoDecimalsAfterAPoint)
{
    // A small debt that rounds to zero loses its minus sign, half a kopeck rounds up, and large
    // sums get neither an exponent nor separators between thousands.
    const std::vector<std::pair<double, QString>> cases{{150, "150.00"},
                                                        {437.5, "437.50"},
                                                        {-30, "-30.00"},
                                                        {0.004, "0.00"},
                                                        {-0.004, "0.00"},
                                                        {0.005, "0.01"},
                                                        {1234567.891, "1234567.89"},
                                                        {1e15, "1000000000000000.00"}};
    for (const auto &[balance, text] : cases)
        EXPECT_EQ(MoneyText(balance), text) << balance;
}

} // namespace
