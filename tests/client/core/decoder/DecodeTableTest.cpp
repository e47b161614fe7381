// The decoder against a table of answers: refusals, cards of every shape the
// service (or a broken server) may send, and the numbers behind the days of
// service left. The whole table runs in the "C" locale and in one whose
// decimal separator is a comma.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AccountCard.h"
#include "Locales.h"
#include "client/core/Account.h"

using namespace cards;

namespace {

// What a field holds when the decoder left it alone.
const std::string kAsPassed = "(as passed)";

// The defaults describe an answer that failed before any field was stored. Most cases fill this by
// position, in the order code, FIO, Rate, Deposit, Days, UID, NewsHref. Six of the members are
// strings, so two values in the wrong order would still compile.
struct Expected {
    int code = ACC_BAD_FORMAT;
    std::string FIO = kAsPassed;
    std::string Rate = kAsPassed;
    std::string Deposit = kAsPassed;
    std::string Days = kAsPassed;
    std::string UID = kAsPassed;
    std::string NewsHref; // emptied first, whatever the answer
};

struct Case {
    std::string name;
    std::string answer;
    Expected expected;
};

// Only the days can be varied, because a different daily charge changes no other field of the
// card.
Expected ReadWell(const std::string &days = kDays)
{
    return {ACC_OK, kFio, kRate, kDeposit, days, kUid, kNews};
}

// The other fields keep their defaults: a refusal leaves the caller's values alone but still
// empties the news.
Expected Refused()
{
    Expected expected;
    expected.code = ACC_BAD_LOGIN;
    return expected;
}

// ACC_BAD_FORMAT after the fields FIO, Rate, Deposit, UID (in the order the
// decoder reads them) got the given values; the rest stay as passed.
Expected Failed(const std::vector<std::string> &read = {})
{
    Expected expected;
    // The order here is the decoder's reading order, not the member order of Expected. Days is
    // left out because it is calculated after these four. Failed({kFio}) therefore means that FIO
    // was stored and reading Rate failed. The index is not checked, so read may hold at most four
    // values.
    std::string *fields[] = {&expected.FIO, &expected.Rate, &expected.Deposit, &expected.UID};
    for (size_t i = 0; i < read.size(); ++i)
        *fields[i] = read[i];
    return expected;
}

// FIO, Rate, Deposit and UID read, then the daily charge or the news failed.
Expected FailedAfterUid()
{
    // Days stays as passed here, although the balance was already stored in Deposit.
    return Failed({kFio, kRate, kDeposit, kUid});
}

// Puts the balance in entry 2 and the charge in entry 4. The code is ACC_OK in each case, and
// Deposit must return the balance text unchanged even when it is no number; only the days then
// fall back to "0". The quotient is cut toward zero: 25 / 10 gives "2", -25 / 10 gives "-2" and
// -9.99 / 10 gives "0" without a sign. From 10^15 on the result has an exponent and at most 15
// significant digits.
Case DaysCase(const std::string &balance, const std::string &charge, const std::string &days)
{
    // Both inputs appear in the name, so a failure message shows the numbers without a look at the
    // table. They stay quoted because blanks and tabs are part of some inputs.
    return {"balance '" + balance + "' / charge '" + charge + "'",
            CardOf(Values({{2, balance}, {4, charge}})),
            {ACC_OK, kFio, kRate, balance, days, kUid, kNews}};
}

// The balance stays the usual 150, so a charge of 10 in whatever spelling must give 15 days.
// Unlike a bad balance, a bad charge fails the whole answer, after the four text fields were
// stored.
Case ChargeCase(const std::string &charge, const Expected &expected)
{
    return {"charge '" + charge + "'", CardOf(Values({{4, charge}})), expected};
}

// Takes the list by value, so the caller's entries stay as they are. Everything from position at
// onwards moves up by one, which is the shift the comment cases rely on. The position may equal
// the size, which appends, but must not exceed it.
std::vector<std::string> Inserted(std::vector<std::string> entries, size_t at, const std::string &node)
{
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), node);
    return entries;
}

// Replaces one entry in a copy and leaves the positions of the others alone. A position outside
// the list throws instead of writing past the end.
std::vector<std::string> WithEntry(std::vector<std::string> entries, size_t at, const std::string &entry)
{
    entries.at(at) = entry;
    return entries;
}

// Entries are known by position, not by name: 0 FIO, 2 balance, 3 rate, 4 daily charge, 5 UID, 7
// news; 1 and 6 are not read. The reading order is 0, 3, 2, 5, 4, 7, and fields stored before a
// failure stay stored. That explains the expectations: with entries 0 to 4 only, FIO, Rate and
// Deposit are filled and UID fails, while with 0 to 6 the news is the first thing missing.
std::vector<Case> Cases()
{
    const std::vector<std::string> entries = Entries(Values());
    // Without line breaks there is no blank text between the elements, so this card also shows
    // that positions do not depend on indentation.
    const std::string flat = Card(entries, {.lineEnd = "", .indent = ""});
    // The same card without its XML declaration, to put markup in front of it.
    const std::string body = Card(entries, {.lineEnd = "", .indent = "", .declaration = ""});
    // The bare entries, for cases that write their own account and card elements around them.
    std::string entryMarkup;
    for (const std::string &entry : entries)
        entryMarkup += entry;
    // XML allows a declaration only at the very start of a document, so a card that gets a DOCTYPE
    // put in front of it must not bring its own.
    auto withoutDeclaration = [](const std::vector<std::string> &cardEntries) {
        return Card(cardEntries, {.declaration = ""});
    };
    // An entry's value is its second child node, whatever kind of node that is. Comments count as
    // nodes: one inserted at position 2 moves the balance to position 3, so Rate receives the
    // balance, and the comment now at 2 has no value to give Deposit. That is why this case
    // expects Failed({kFio, kDeposit}). A value element may hold one text or CDATA node or
    // nothing; a second node or another kind inside it fails the answer. In the days cases, 10 /
    // 0.1 gives 99 because 0.1 as a double is slightly above 0.1, and the quotient, kept in
    // extended precision, stays below 100.
    std::vector<Case> cases = {
        // Refusals: the first byte alone decides.
        {"refusal", "0\n\r", Refused()},
        {"refusal with a message", "0 Неверный логин или пароль\n\r", Refused()},
        {"refusal in front of a card", "0" + flat, Refused()},
        {"refusal with a second line", "01\n\rsomething\n\r", Refused()},
        {"a blank before the 0 is no refusal", " 0\n\r", Failed()},
        {"empty answer", "", Failed()},

        // Whatever else is no card.
        {"HTML error page",
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n\r<html><head>\n\r<title>500 Internal Server "
         "Error</title>\n\r</head><body>\n\r<h1>Internal Server Error</h1>\n\r<p>The server encountered an internal "
         "error.<br>\n\r</p>\n\r<hr>\n\r</body></html>\n\r",
         Failed()},
        {"well-formed HTML page",
         "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n\r", Failed()},
        {"plain text", "Service unavailable\n\r", Failed()},
        {"card cut short", flat.substr(0, flat.size() / 2), Failed()},
        {"two document elements", flat + "<account/>", Failed()},
        {"undeclared namespace prefix", Card(WithEntry(entries, 6, "<x:entry><n/><v/></x:entry>")), Failed()},
        {"document element without children", "<account/>\n\r", Failed()},
        {"card without entries", "<account><card/></account>\n\r", Failed()},
        {"card that is text", "<account>card</account>\n\r", Failed()},

        // The card read by position.
        {"typical card", CardOf(Values()), ReadWell()},
        {"no indentation or line breaks", flat, ReadWell()},
        {"tabs and CR LF", Card(entries, {.lineEnd = "\r\n", .indent = "\t"}), ReadWell()},
        {"no XML declaration", Card(entries, {.declaration = ""}), ReadWell()},
        {"DOCTYPE, comment and instruction around the document element",
         "<?xml version=\"1.0\"?><!DOCTYPE account><!-- card --><?style x?>" + body + "<!-- end -->", ReadWell()},
        {"ten entries", CardOf({kFio, kLogin, kDeposit, kRate, kCharge, kUid, kState, kNews, "8", "9"}), ReadWell()},
        {"more children of the document element are ignored",
         "<account><card>" + entryMarkup + "</card><card/>tail<!-- c --></account>", ReadWell()},
        {"children after an entry's value are ignored",
         Card(WithEntry(entries, 0, "<entry><name/><value>" + kFio + "</value><more>x</more>tail</entry>")),
         ReadWell()},
        {"namespaces with declared prefixes",
         "<a:account xmlns:a=\"urn:a\"><a:card>" + entryMarkup + "</a:card></a:account>", ReadWell()},
        {"entries 0 to 6 only", Card({entries.begin(), entries.begin() + 7}), FailedAfterUid()},
        {"entries 0 to 4 only", Card({entries.begin(), entries.begin() + 5}), Failed({kFio, kRate, kDeposit})},
        {"entry without a value", Card(WithEntry(entries, 3, "<entry><name>tariff</name></entry>")), Failed({kFio})},
        {"comment among the entries shifts the ones after it", Card(Inserted(entries, 2, "<!-- balance -->")),
         Failed({kFio, kDeposit})},
        {"comment after the last entry read changes nothing", Card(Inserted(entries, 8, "<!-- end -->")), ReadWell()},
        {"comment in front of an entry's name makes the name its value",
         Card(WithEntry(entries, 0, "<entry><!-- c --><name>fio</name><value>x</value></entry>")),
         {ACC_OK, "fio", kRate, kDeposit, kDays, kUid, kNews}},

        // Value nodes.
        {"empty value elements", CardOf(Values({{0, ""}, {3, ""}})), {ACC_OK, "", "", kDeposit, kDays, kUid, kNews}},
        {"self-closing value element",
         Card(WithEntry(entries, 5, "<entry><name/><value/></entry>")),
         {ACC_OK, kFio, kRate, kDeposit, kDays, "", kNews}},
        {"empty news entry means no news", CardOf(Values({{7, ""}})), {ACC_OK, kFio, kRate, kDeposit, kDays, kUid, ""}},
        {"blank-only value is empty", CardOf(Values({{3, " \t "}})), {ACC_OK, kFio, "", kDeposit, kDays, kUid, kNews}},
        {"blanks around a value are kept",
         CardOf(Values({{0, "  Иванов  "}})),
         {ACC_OK, "  Иванов  ", kRate, kDeposit, kDays, kUid, kNews}},
        {"line breaks inside a value",
         CardOf(Values({{0, "Иванов\n\rИван\r\nИванович"}})),
         {ACC_OK, "Иванов\n\nИван\nИванович", kRate, kDeposit, kDays, kUid, kNews}},
        {"CDATA value",
         CardOf(Values({{0, "<![CDATA[<b>Иванов</b> & сын]]>"}})),
         {ACC_OK, "<b>Иванов</b> & сын", kRate, kDeposit, kDays, kUid, kNews}},
        {"character and predefined references",
         CardOf(Values({{0, "Иванов &amp; &#1057;&#x44B;&#1085; &lt;&gt;"}})),
         {ACC_OK, "Иванов & Сын <>", kRate, kDeposit, kDays, kUid, kNews}},
        {"value node that is text",
         Card(WithEntry(entries, 0, "<entry><name/>Сидоров</entry>")),
         {ACC_OK, "Сидоров", kRate, kDeposit, kDays, kUid, kNews}},
        {"value node that is a CDATA section",
         Card(WithEntry(entries, 0, "<entry><name/><![CDATA[ a ]]></entry>")),
         {ACC_OK, " a ", kRate, kDeposit, kDays, kUid, kNews}},
        {"value node that is a comment",
         Card(WithEntry(entries, 0, "<entry><name/><!--Сидоров--></entry>")),
         {ACC_OK, "Сидоров", kRate, kDeposit, kDays, kUid, kNews}},
        {"value node that is a processing instruction",
         Card(WithEntry(entries, 0, "<entry><name/><?fio Сидоров?></entry>")),
         {ACC_OK, "Сидоров", kRate, kDeposit, kDays, kUid, kNews}},
        {"nested element in the first value", CardOf(Values({{0, "<b>Иванов</b>"}})), Failed()},
        {"nested empty element in UID", CardOf(Values({{5, "<br/>"}})), Failed({kFio, kRate, kDeposit})},
        {"text and an element in a value", CardOf(Values({{3, "Домашний <i>100</i>"}})), Failed({kFio})},
        {"text and a comment in a value", CardOf(Values({{3, "Домашний<!-- 100 -->"}})), Failed({kFio})},
        {"a comment alone in a value", CardOf(Values({{3, "<!-- 100 -->"}})), Failed({kFio})},
        {"an instruction alone in a value", CardOf(Values({{3, "<?x 100?>"}})), Failed({kFio})},
        {"text and a CDATA section in a value", CardOf(Values({{3, "Домашний <![CDATA[100]]>"}})), Failed({kFio})},
        // Adjacent CDATA sections stay two nodes, though libxml2 on its own joins them.
        {"two CDATA sections in a value", CardOf(Values({{3, "<![CDATA[a]]><![CDATA[b]]>"}})), Failed({kFio})},
        {"CDATA sections in front of an entry's value shift it",
         Card(WithEntry(entries, 0, "<entry><![CDATA[a]]><![CDATA[b]]><value>x</value></entry>")),
         {ACC_OK, "b", kRate, kDeposit, kDays, kUid, kNews}},
        {"CDATA section between texts in a value", CardOf(Values({{3, "a<![CDATA[b]]>c"}})), Failed({kFio})},
        {"entity reference in a value",
         "<!DOCTYPE account [<!ENTITY tariff \"Домашний 100\">]>" +
             withoutDeclaration(Entries(Values({{3, "&tariff;"}}))),
         Failed({kFio})},
        {"entity reference as a value node",
         "<!DOCTYPE account [<!ENTITY tariff \"Домашний 100\">]>" +
             withoutDeclaration(WithEntry(entries, 3, "<entry><name/>&tariff;</entry>")),
         Failed({kFio})},
        {"unused entity declaration", "<!DOCTYPE account [<!ENTITY tariff \"x\">]>" + body, ReadWell()},

        // The daily charge must be a number.
        ChargeCase("10,00", FailedAfterUid()),
        ChargeCase("", FailedAfterUid()),
        ChargeCase("10 руб.", FailedAfterUid()),
        ChargeCase("1 000", FailedAfterUid()),
        ChargeCase("0x10", FailedAfterUid()),
        ChargeCase("inf", FailedAfterUid()),
        ChargeCase("NaN", FailedAfterUid()),
        ChargeCase("\t10", FailedAfterUid()),
        ChargeCase("1e309", FailedAfterUid()),  // beyond the double range
        ChargeCase("1e5000", FailedAfterUid()), // beyond the extended range
        {"charge holding an element", CardOf(Values({{4, "<b>10</b>"}})), FailedAfterUid()},
        ChargeCase("0", ReadWell("0")),
        ChargeCase("-0.0e7", ReadWell("0")),
        ChargeCase(".", ReadWell("0")),
        ChargeCase("1e-400", ReadWell("0")), // rounds to zero in a double
        ChargeCase(" +1E1 ", ReadWell("15")),
        ChargeCase("10.", ReadWell("15")),
        ChargeCase("-10", ReadWell("-15")),
        ChargeCase("1e-310", ReadWell("0")), // 150 / 1e-310 does not fit

        // The balance: when it is no number there are "0" days.
        DaysCase("150.00 руб.", "10", "0"),
        DaysCase("150,00", "10", "0"),
        DaysCase("", "10", "0"),
        DaysCase("\t150", "10", "0"),
        DaysCase("0x96", "10", "0"),
        DaysCase("1e5000", "1", "0"),
        DaysCase("  150  ", "10", "15"),
        DaysCase("+.5e3", "10", "50"),
        DaysCase("-30", "10", "-3"),
        DaysCase("25", "10", "2"),
        DaysCase("-25", "10", "-2"),
        DaysCase("10", "0.1", "99"),
        DaysCase("150.00", "10.00", "15"),
        DaysCase("9.99", "10", "0"),
        DaysCase("-9.99", "10", "0"),
        DaysCase("0.99999999999999999", "1", "0"), // a double would round it up to 1
        // Around 10^15 and the ends of the 64-bit range.
        DaysCase("999999999999999", "1", "999999999999999"),
        DaysCase("-999999999999999.9", "1", "-999999999999999"),
        DaysCase("1000000000000000", "1", "1E15"),
        DaysCase("1e15", "1", "1E15"),
        DaysCase("-1e15", "1", "-1E15"),
        DaysCase("3e15", "2", "1.5E15"),
        DaysCase("1234567890123456789", "1", "1.23456789012346E18"),
        DaysCase("9999999999999999", "1", "1E16"),
        DaysCase("-2e18", "1", "-2E18"),
        DaysCase("9223372036854775807", "1", "9.22337203685478E18"),
        DaysCase("-9223372036854775808", "1", "-9.22337203685478E18"),
        DaysCase("9223372036854775808", "1", "0"),
        DaysCase("-9223372036854775809", "1", "0"),
        DaysCase("1e19", "1", "0"),
        DaysCase("1e4000", "1", "0"), // a number in extended precision, but no 64-bit integer
        DaysCase("1e300", "1e-300", "0"),
    };
    return cases;
}

// The C library's number functions follow the locale's decimal separator. In a comma locale they
// would stop reading "0.1" after the 0 and would print "1,5E15", so the same expectations must
// hold under each locale.
class DecodeTable : public InLocale {};

TEST_P(DecodeTable, EveryAnswerGivesItsCodeAndFields)
{
    // All cases run inside one test, and the checks below do not stop it, so one run reports every
    // case that differs.
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so nothing carries over from the one before. The news starts
        // with a different text from the rest because it has to be emptied even when the answer is
        // refused; an unchanged "old news" would show that this did not happen.
        TAccountData data{kAsPassed, kAsPassed, kAsPassed, kAsPassed, kAsPassed, "old news"};
        const int code = DecodeAccountAnswer(c.answer, data);
        EXPECT_EQ(code, c.expected.code);
        EXPECT_EQ(data.FIO, c.expected.FIO);
        EXPECT_EQ(data.Rate, c.expected.Rate);
        EXPECT_EQ(data.Deposit, c.expected.Deposit);
        EXPECT_EQ(data.Days, c.expected.Days);
        EXPECT_EQ(data.UID, c.expected.UID);
        EXPECT_EQ(data.NewsHref, c.expected.NewsHref);
    }
}

// Gives one test per locale, each running the whole table.
INSTANTIATE_TEST_SUITE_P(Locales, DecodeTable, ::testing::ValuesIn(kLocales), LocaleTestName);

} // namespace
