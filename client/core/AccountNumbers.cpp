#include "client/core/AccountNumbers.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Checks the text against the card's number grammar and rewrites it in the
// form strtold accepts in the "C" locale ("-0.5e3" for "-.5E3"), or gives
// nothing when the text is no number.
std::optional<std::string> CanonicalNumber(std::string_view text)
{
    size_t i = 0;
    const size_t end = text.size();
    auto digitsFrom = [&](size_t from) {
        while (i < end && IsDigit(text[i]))
            ++i;
        return text.substr(from, i - from);
    };

    while (i < end && text[i] == ' ')
        ++i;
    std::string canonical;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        canonical += text[i++];
    const std::string_view whole = digitsFrom(i);
    bool point = false;
    std::string_view fraction;
    if (i < end && text[i] == '.') {
        point = true;
        fraction = digitsFrom(++i);
    }
    if (whole.empty() && !point)
        return std::nullopt;
    canonical.append(whole.empty() ? "0" : whole).append(".").append(fraction.empty() ? "0" : fraction);

    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        canonical += 'e';
        if (++i < end && (text[i] == '+' || text[i] == '-'))
            canonical += text[i++];
        const std::string_view exponent = digitsFrom(i);
        if (exponent.empty())
            return std::nullopt;
        canonical.append(exponent);
    }
    while (i < end && text[i] == ' ')
        ++i;
    if (i != end)
        return std::nullopt;
    return canonical;
}

// The "C" locale, so that "." is the separator whatever the process's locale.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Converts text of the grammar with the given strtod-like converter; a result
// beyond the range comes back infinite and counts as no number. A value too
// small for the type is rounded towards zero, as the hardware does.
template <typename Float>
std::optional<Float> ReadNumber(std::string_view text, Float (*convert)(const char *, char **, locale_t))
{
    const std::optional<std::string> canonical = CanonicalNumber(text);
    const locale_t c = CLocale();
    if (!canonical || c == locale_t(nullptr))
        return std::nullopt;
    const Float value = convert(canonical->c_str(), nullptr, c);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<long double> ReadExtendedNumber(std::string_view text)
{
    return ReadNumber<long double>(text, &strtold_l);
}

std::optional<double> ReadDoubleNumber(std::string_view text)
{
    return ReadNumber<double>(text, &strtod_l);
}

std::string DaysOfService(std::string_view deposit, double dailyCharge)
{
    const std::optional<long double> balance = ReadExtendedNumber(deposit);
    if (!balance || dailyCharge == 0)
        return "0";
    // The double charge is widened exactly and the division rounds in
    // extended precision: 10 / 0.1 gives 99, since the double 0.1 lies a
    // little above one tenth.
    const long double quotient = *balance / static_cast<long double>(dailyCharge);
    constexpr long double twoTo63 = 9223372036854775808.0L;
    // Truncation keeps [-2^63, 2^63) inside int64; nothing else fits.
    if (!std::isfinite(quotient) || quotient >= twoTo63 || quotient < -twoTo63)
        return "0";
    return FormatWholeNumber(static_cast<int64_t>(quotient));
}

std::string FormatWholeNumber(int64_t value)
{
    constexpr size_t significant = 15;
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buffer[24];
    char *last = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
    std::string digits(buffer, static_cast<size_t>(last - buffer));
    const std::string sign = value < 0 ? "-" : "";
    if (digits.size() <= significant)
        return sign + digits;

    // Round the exact digits half away from zero to 15 significant ones.
    size_t exponent = digits.size() - 1;
    const bool roundUp = digits[significant] >= '5';
    digits.resize(significant);
    if (roundUp) {
        size_t k = significant;
        while (k > 0 && digits[k - 1] == '9')
            digits[--k] = '0';
        if (k == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[k - 1];
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string text = sign + digits[0];
    if (digits.size() > 1)
        text.append(".").append(digits, 1);
    return text + "E" + std::to_string(exponent);
}
