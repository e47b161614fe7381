/*
 * Builds account card XML by plain concatenation, from bare values up to a whole answer. CardOf
 * passes values through Entries, which wraps each with Entry, and Card then adds the surrounding
 * elements, line ends and indentation. Nothing is escaped on the way, so a value may carry markup
 * of its own.
 */
#include "AccountCard.h"

namespace cards {

namespace {

const char *const kNames[] = {"fio", "login", "deposit", "tariff", "payment", "uid", "state", "news"};

} // namespace

std::vector<std::string> Values()
{
    return {kFio, kLogin, kDeposit, kRate, kCharge, kUid, kState, kNews};
}

std::vector<std::string> Values(std::initializer_list<std::pair<size_t, std::string>> changed)
{
    std::vector<std::string> values = Values();
    // An index past the eighth entry throws std::out_of_range instead of lengthening the card.
    for (const auto &[entry, value] : changed)
        values.at(entry) = value;
    return values;
}

std::string Entry(const std::string &valueMarkup, const std::string &name)
{
    return "<entry><name>" + name + "</name><value>" + valueMarkup + "</value></entry>";
}

std::vector<std::string> Entries(const std::vector<std::string> &values)
{
    std::vector<std::string> entries;
    for (size_t i = 0; i < values.size(); ++i) {
        // Values beyond the named ones get a name from their index, so a ninth becomes "extra8".
        const std::string name = i < std::size(kNames) ? kNames[i] : "extra" + std::to_string(i);
        entries.push_back(Entry(values[i], name));
    }
    return entries;
}

std::string Card(const std::vector<std::string> &entries, const Layout &layout)
{
    std::string text;
    if (!layout.declaration.empty())
        text += layout.declaration + layout.lineEnd;
    text += "<account>" + layout.lineEnd + layout.indent + "<card>" + layout.lineEnd;
    for (const std::string &entry : entries)
        text += layout.indent + layout.indent + entry + layout.lineEnd;
    text += layout.indent + "</card>" + layout.lineEnd + "</account>" + layout.lineEnd;
    return text;
}

std::string CardOf(const std::vector<std::string> &values, const Layout &layout)
{
    return Card(Entries(values), layout);
}

std::string SubscriberCard(const std::string &balance, const std::string &charge, const std::string &uid,
                           const std::string &tariff)
{
    // Position decides meaning: the tariff goes before the charge here, unlike in the parameter
    // list.
    return CardOf({"Смирнова Анна Павловна", "subscriber1", balance, tariff, charge, uid, "on", ""});
}

} // namespace cards
