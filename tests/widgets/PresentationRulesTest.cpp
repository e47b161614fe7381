// The rules beneath the windows: the tray hint, the low-balance test, the
// time in the status bar, and the period typed into the settings dialog.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "client/Main.h"
#include "client/Settings.h"

namespace {

// The separator is LF followed by CR, the reverse of the usual pair, and the comparison is exact.
// With an empty message the labels and separators stay and only the values are missing.
TEST(TrayHint, ComposedWithLfCrBetweenTheLines)
{
    const TToolTipMessage hint{QStringLiteral("437.50"), QStringLiteral("25"), QStringLiteral("подключено")};
    EXPECT_EQ(ComposeTrayHint(hint).toStdString(), "Balvix - просмотр баланса\n\r- на счету: 437.50\n\r"
                                                   "- осталось дней: 25\n\r- интернет: подключено");
    EXPECT_EQ(ComposeTrayHint({}).toStdString(),
              "Balvix - просмотр баланса\n\r- на счету: \n\r- осталось дней: \n\r- интернет: ");
}

// One text for the days left and whether it should raise the low-balance warning.
struct DaysCase {
    const char *days;
    bool warns;
};

class LowBalance : public testing::TestWithParam<DaysCase> {};

// The quotes in the failure text make an empty string or surrounding spaces visible.
TEST_P(LowBalance, WarnsAtOneDayOrLess)
{
    EXPECT_EQ(DaysWarnLowBalance(GetParam().days), GetParam().warns) << '"' << GetParam().days << '"';
}

// The limit lies between 1 and 2. Values past 32 bits must keep their sign: wrapped to 32 bits,
// 2147483648 would turn negative and warn, and -2147483649 would turn positive and stay quiet.
// Spaces around a number and a plus sign are accepted. Text that is not a finite number, "-inf"
// included, gives no warning.
INSTANTIATE_TEST_SUITE_P(Days, LowBalance,
                         testing::Values(DaysCase{"1", true}, DaysCase{"0", true}, DaysCase{"-3", true},
                                         DaysCase{"2", false}, DaysCase{"15", false},
                                         DaysCase{"2147483647", false}, DaysCase{"-2147483648", true},
                                         DaysCase{"2147483648", false}, DaysCase{"-2147483649", true},
                                         DaysCase{"-1E15", true}, DaysCase{"1E15", false},
                                         DaysCase{"-9.22337203685478E18", true},
                                         DaysCase{"9.22337203685478E18", false}, DaysCase{" 1 ", true},
                                         DaysCase{"+1", true}, DaysCase{"", false}, DaysCase{"abc", false},
                                         DaysCase{"1 день", false}, DaysCase{"nan", false},
                                         DaysCase{"-inf", false}));

TEST(StatusTime, LongFormatWithSeconds)
{
    // The tests run with LC_ALL=ru_RU.UTF-8.
    ASSERT_EQ(QLocale::system().language(), QLocale::Russian);
    // The expected texts hold only for the Russian locale, so the language is asserted first. The
    // second case shows that a one-digit hour is padded to 09.
    EXPECT_EQ(LongTimeText(QTime(14, 5, 9)).toStdString(), "14:05:09");
    EXPECT_EQ(LongTimeText(QTime(9, 5, 9)).toStdString(), "09:05:09");
}

// nullopt stands for a text that must be refused, which differs from a valid period of 0.
struct PeriodCase {
    const char *text;
    std::optional<int32_t> hours;
};

class RefreshPeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(RefreshPeriod, ReadsWholeHoursFromZeroTo2To31Minus1)
{
    // The table holds UTF-8, and its Arabic digit and Cyrillic letter must reach the parser as
    // those characters.
    EXPECT_EQ(ParseRefreshPeriod(QString::fromUtf8(GetParam().text)), GetParam().hours) << '"' << GetParam().text << '"';
}

// 2147483647 is the last value accepted and 2147483648 the first one refused. Leading zeros, a
// plus sign and outer spaces are allowed, and "-0" counts as 0. Fractions, hexadecimal, inner
// spaces and digits other than ASCII are refused.
INSTANTIATE_TEST_SUITE_P(Texts, RefreshPeriod,
                         testing::Values(PeriodCase{"0", 0}, PeriodCase{"2", 2}, PeriodCase{"007", 7},
                                         PeriodCase{" 12 ", 12}, PeriodCase{"+3", 3}, PeriodCase{"-0", 0},
                                         PeriodCase{"2147483647", 2147483647}, PeriodCase{"2147483648", std::nullopt},
                                         PeriodCase{"99999999999999999999", std::nullopt},
                                         PeriodCase{"-1", std::nullopt}, PeriodCase{"", std::nullopt},
                                         PeriodCase{" ", std::nullopt}, PeriodCase{"1.5", std::nullopt},
                                         PeriodCase{"1 2", std::nullopt}, PeriodCase{"0x10", std::nullopt},
                                         PeriodCase{"٣", std::nullopt}, PeriodCase{"12ч", std::nullopt}));

} // namespace
