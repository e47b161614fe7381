#pragma once
// Runs a test once in the "C" locale and once in a locale whose decimal
// separator is a comma: the card's numbers must read the same in both.
#include <cctype>
#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

class InLocale : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        try {
            std::locale::global(std::locale(GetParam()));
        } catch (const std::runtime_error &) {
            FAIL() << "locale " << GetParam() << " is not installed (scripts/setup installs it)";
        }
        const std::string expected = GetParam() == "C" ? "." : ",";
        ASSERT_EQ(std::localeconv()->decimal_point, expected);
    }
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

inline const std::string kLocales[] = {"C", "ru_RU.UTF-8"};

inline std::string LocaleTestName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
