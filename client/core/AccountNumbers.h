#pragma once
// The numbers of the account card. The service always writes them with "."
// as the separator, so they are read by one strict grammar whatever the
// user's locale: optional spaces, an optional sign, digits with an optional
// "." (a digit or the point must be there), an optional exponent, optional
// spaces. Nothing else counts: no tabs, commas, hexadecimal, "inf" or "nan".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text as a number in 80-bit extended precision, correctly rounded;
// nothing when the text is no number or lies beyond the extended range.
std::optional<long double> ReadExtendedNumber(std::string_view text);

// The text as a number correctly rounded to a double; nothing when the text
// is no number or lies beyond the double range.
std::optional<double> ReadDoubleNumber(std::string_view text);

// The days of service the balance pays for at the daily charge: the balance
// in extended precision divided by the charge, truncated toward zero. "0"
// when the balance is no number, the charge is zero or the quotient does not
// fit in a signed 64-bit integer.
std::string DaysOfService(std::string_view deposit, double dailyCharge);

// A whole number as the card shows it: plain decimal below 10^15 in
// magnitude, from there on at most 15 significant digits in exponent form
// ("1E15", "1.5E15", "-9.22337203685478E18").
std::string FormatWholeNumber(int64_t value);
