// The rules behind the published status, without a bus: the forecast and the
// board's changes.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "AccountCard.h"
#include "client/core/Account.h"
#include "client/presentation/ClientStatus.h"

namespace {

const QDate kToday(2026, 12, 17);

struct ForecastCase {
    std::string deposit;
    std::string charge;
    QString expected; // empty: no forecast
};

class Forecast : public testing::TestWithParam<ForecastCase> {};

TEST_P(Forecast, FromTheDecodedCard)
{
    const ForecastCase &c = GetParam();
    TAccountData data;
    double charge = -1;
    ASSERT_EQ(DecodeAccountAnswer(cards::CardOf(cards::Values({{2, c.deposit}, {4, c.charge}})), data, &charge),
              ACC_OK);
    EXPECT_EQ(RunsOutOn(data, charge, kToday), c.expected) << c.deposit << " / " << c.charge;
}

INSTANTIATE_TEST_SUITE_P(Cards, Forecast,
                         testing::Values(ForecastCase{"150.00", "10.00", "2027-01-01"}, // 15 days
                                         ForecastCase{"437.50", "17.50", "2027-01-11"}, // 25 days
                                         ForecastCase{"10", "0.1", "2027-03-26"},       // 99 days, as the card shows
                                         ForecastCase{"5", "10", "2026-12-17"},         // less than a day: today
                                         ForecastCase{"-30", "10", "2026-12-17"},       // already spent: today
                                         ForecastCase{"100", "0", ""},                  // no charge, no end
                                         ForecastCase{"100", "-5", ""},      // a charge that adds never ends it
                                         ForecastCase{"100 руб.", "10", ""}, // a balance that is no number
                                         ForecastCase{"1e30", "1", ""},      // too many days to count
                                         ForecastCase{"3000000", "1", ""})); // beyond the year 9999

TEST(ForecastWithoutCard, IsEmpty)
{
    TAccountData data;
    data.Deposit = "100";
    data.Days = "10";
    EXPECT_EQ(RunsOutOn(data, std::nullopt, kToday), QString());
}

TEST(DecodeWithCharge, LeavesTheChargeAloneUnlessTheCardIsRead)
{
    TAccountData data;
    double charge = 7;
    EXPECT_EQ(DecodeAccountAnswer("0\n\r", data, &charge), ACC_BAD_LOGIN);
    EXPECT_EQ(DecodeAccountAnswer("<html>", data, &charge), ACC_BAD_FORMAT);
    EXPECT_EQ(charge, 7);
    EXPECT_EQ(DecodeAccountAnswer(cards::CardOf(cards::Values()), data, nullptr), ACC_OK);
}

TAccountShown Shown(const QString &deposit, const QString &days, bool warn)
{
    TAccountShown shown{QStringLiteral("Иванов"), QStringLiteral("Домашний"), deposit,     days,
                        QStringLiteral("100234"), QStringLiteral("panel"),    std::nullopt};
    if (warn)
        shown.Warning = TBalloon{};
    return shown;
}

TEST(StatusBoard, ReportsOnlyWhatChanged)
{
    TStatusBoard board;
    std::vector<QVariantMap> changes;
    board.OnChange = [&](const QVariantMap &changed) { changes.push_back(changed); };

    board.RefreshStarted();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (QVariantMap{{"State", "refreshing"}}));

    const QDateTime when(kToday, QTime(10, 5, 9), QTimeZone::utc());
    board.CardShown(Shown("150.00", "15", false), "2027-01-01", when);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], (QVariantMap{{"Name", "Иванов"},
                                       {"Tariff", "Домашний"},
                                       {"Deposit", "150.00"},
                                       {"Days", "15"},
                                       {"AccountNumber", "100234"},
                                       {"LastUpdate", "2026-12-17T10:05:09Z"},
                                       {"State", "idle"},
                                       {"RunsOutOn", "2027-01-01"}}));

    // The same Internet text twice: one change.
    board.InternetShown("подключено");
    board.InternetShown("подключено");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2], (QVariantMap{{"Internet", "подключено"}}));

    // A failure keeps the card, as the window's labels do.
    board.RefreshStarted();
    board.RefreshFailed(AccountFailure(ACC_BAD_LOGIN));
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[4], (QVariantMap{{"State", "failed"}, {"LastError", AccountErrorText(ACC_BAD_LOGIN).Message}}));
    EXPECT_EQ(board.Status().Deposit, "150.00");

    // The next refresh clears the error; a low card sets the warning.
    board.RefreshStarted();
    EXPECT_EQ(changes.back(), (QVariantMap{{"State", "refreshing"}, {"LastError", ""}}));
    board.CardShown(Shown("5.00", "0", true), "2026-12-17", when);
    EXPECT_TRUE(board.Status().LowBalance);
    EXPECT_EQ(changes.back().value("LowBalance"), QVariant(true));
}

} // namespace
