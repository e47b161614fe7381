// Feeds arbitrary answers to the decoder. Besides crashes, leaks and
// undefined behaviour, it stops on any answer that breaks what callers rely
// on: one of the three codes, fields left alone on a refusal, news only on a
// card read in full, Days written as a whole number, the same result twice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/core/Account.h"
#include "client/core/AccountNumbers.h"

namespace {

const std::string kUntouched = "\x01untouched";

void Require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "decoder broke its contract: %s\n", what);
        std::abort();
    }
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0", "-3", "999999999999999", "1E15", "-9.22337203685478E18".
bool IsDaysText(std::string_view days)
{
    if (!days.empty() && days.front() == '-')
        days.remove_prefix(1);
    const size_t e = days.find('E');
    if (e == std::string_view::npos)
        return AllDigits(days) && days.size() <= 15 && (days.size() == 1 || days.front() != '0');
    const std::string_view mantissa = days.substr(0, e), exponent = days.substr(e + 1);
    if (!AllDigits(exponent) || mantissa.empty() || mantissa.front() < '1' || mantissa.front() > '9')
        return false;
    if (mantissa.size() == 1)
        return true;
    return mantissa[1] == '.' && AllDigits(mantissa.substr(2)) && mantissa.back() != '0' && mantissa.size() <= 16;
}

TAccountData Untouched()
{
    return {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string answer(reinterpret_cast<const char *>(data), size);

    TAccountData card = Untouched();
    const int code = DecodeAccountAnswer(answer, card);
    Require(code == ACC_OK || code == ACC_BAD_LOGIN || code == ACC_BAD_FORMAT, "unknown result code");
    Require(code != ACC_OK || IsDaysText(card.Days), "Days is no whole number");
    Require(code == ACC_OK || card.Days == kUntouched, "Days written without a card");
    Require(code == ACC_OK || card.NewsHref.empty(), "news kept without a card");
    if (code == ACC_BAD_LOGIN) {
        Require(card.FIO == kUntouched && card.Rate == kUntouched && card.Deposit == kUntouched &&
                    card.UID == kUntouched,
                "a refusal changed the card");
    }

    TAccountData again = Untouched();
    Require(DecodeAccountAnswer(answer, again) == code && again.FIO == card.FIO && again.Rate == card.Rate &&
                again.Deposit == card.Deposit && again.Days == card.Days && again.UID == card.UID &&
                again.NewsHref == card.NewsHref,
            "the same answer decoded differently");

    // The answer as one number: a double is always an extended number too.
    if (size <= 256) {
        Require(!ReadDoubleNumber(answer) || ReadExtendedNumber(answer), "a double that is no extended number");
        Require(IsDaysText(DaysOfService(answer, 0.1)), "Days of a bare number is no whole number");
    }
    return 0;
}
