// The card's number grammar and the way a number of days is written, in the
// "C" locale and in one whose decimal separator is a comma.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Locales.h"
#include "client/core/AccountNumbers.h"

namespace {

struct NumberCase {
    std::string text;
    std::optional<long double> extended; // nothing: no number
    std::optional<double> dbl;
};

const NumberCase kNumbers[] = {
    {"0", 0.0L, 0.0},
    {"150.00", 150.0L, 150.0},
    {"  -2.5e1  ", -25.0L, -25.0},
    {"+7", 7.0L, 7.0},
    {"5.", 5.0L, 5.0},
    {".5", 0.5L, 0.5},
    {".", 0.0L, 0.0},
    {"-.", -0.0L, -0.0},
    {"1E+2", 100.0L, 100.0},
    {"1e-2", 0.01L, 0.01},
    {"0.1", 0.1L, 0.1},
    {"00012", 12.0L, 12.0},
    {".e5", 0.0L, 0.0},
    {"1e0000000000000000000000003", 1000.0L, 1000.0},
    // Correct rounding in each type: this text lies just above the midpoint
    // between two doubles, which a detour through extended precision loses.
    {"9007199254740993.0000000001", 9007199254740993.0L, 9007199254740994.0},
    {"1e400", 1e400L, std::nullopt}, // beyond the double range only
    {"1e-400", 1e-400L, 0.0},        // too small for a double: zero
    {"1e5000", std::nullopt, std::nullopt},
    {"-1e5000", std::nullopt, std::nullopt},
    // What is no number by the grammar.
    {"", std::nullopt, std::nullopt},
    {"   ", std::nullopt, std::nullopt},
    {"+", std::nullopt, std::nullopt},
    {"-", std::nullopt, std::nullopt},
    {"e5", std::nullopt, std::nullopt},
    {"1e", std::nullopt, std::nullopt},
    {"1e+", std::nullopt, std::nullopt},
    {"1e 5", std::nullopt, std::nullopt},
    {"1 e5", std::nullopt, std::nullopt},
    {"1,5", std::nullopt, std::nullopt},
    {"1 000", std::nullopt, std::nullopt},
    {"1_000", std::nullopt, std::nullopt},
    {"--1", std::nullopt, std::nullopt},
    {"+-1", std::nullopt, std::nullopt},
    {"- 1", std::nullopt, std::nullopt},
    {"1..2", std::nullopt, std::nullopt},
    {"1.2.3", std::nullopt, std::nullopt},
    {"1e5.5", std::nullopt, std::nullopt},
    {"0x10", std::nullopt, std::nullopt},
    {"0x1p3", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"-Infinity", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"NAN(1)", std::nullopt, std::nullopt},
    {"\t1", std::nullopt, std::nullopt},
    {"1\t", std::nullopt, std::nullopt},
    {"1\n", std::nullopt, std::nullopt},
    {"\xC2\xA0"
     "1",
     std::nullopt, std::nullopt}, // no-break space
    {"1d", std::nullopt, std::nullopt},
    {"1f", std::nullopt, std::nullopt},
    {"١", std::nullopt, std::nullopt}, // an Arabic-Indic digit
    {std::string("1\0", 2), std::nullopt, std::nullopt},
};

class NumberGrammar : public InLocale {};

TEST_P(NumberGrammar, ReadsExactlyTheNumbersOfTheGrammar)
{
    for (const NumberCase &c : kNumbers) {
        SCOPED_TRACE("'" + c.text + "'");
        const std::optional<long double> extended = ReadExtendedNumber(c.text);
        ASSERT_EQ(extended.has_value(), c.extended.has_value());
        if (extended) {
            EXPECT_EQ(*extended, *c.extended);
            EXPECT_EQ(std::signbit(*extended), std::signbit(*c.extended));
        }
        const std::optional<double> dbl = ReadDoubleNumber(c.text);
        ASSERT_EQ(dbl.has_value(), c.dbl.has_value());
        if (dbl) {
            EXPECT_EQ(*dbl, *c.dbl);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberGrammar, ::testing::ValuesIn(kLocales), LocaleTestName);

TEST(WholeNumberText, PlainBelow1e15AndExponentFormFromThere)
{
    const struct {
        int64_t value;
        std::string text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-3, "-3"},
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {1000000000000000, "1E15"},
        {-1000000000000000, "-1E15"},
        {1500000000000000, "1.5E15"},
        {1000000000000004, "1E15"},                // the 16th digit rounds off
        {1000000000000005, "1.00000000000001E15"}, // halves round away from zero
        {-1000000000000005, "-1.00000000000001E15"},
        {9999999999999994, "9.99999999999999E15"},
        {9999999999999995, "1E16"},
        {123456789012345678, "1.23456789012346E17"},
        {-2000000000000000000, "-2E18"},
        {std::numeric_limits<int64_t>::max(), "9.22337203685478E18"},
        {std::numeric_limits<int64_t>::min(), "-9.22337203685478E18"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatWholeNumber(c.value), c.text) << c.value;
}

} // namespace
