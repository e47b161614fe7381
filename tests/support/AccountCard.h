#pragma once
// Account cards, the XML answer of the account service, for every test that
// needs one: by default written the way the account query hands them over
// (the lines of the reply, each followed by LF CR). The decoder reads a card
// by position, so the entries' names are free.
#include <string>
#include <vector>

namespace cards {

// The values of a typical card, entry by entry.
inline const std::string kFio = "Иванов Иван Иванович";
inline const std::string kLogin = "ivanov";
inline const std::string kDeposit = "150.00";
inline const std::string kRate = "Домашний 100";
inline const std::string kCharge = "10.00";
inline const std::string kUid = "100234";
inline const std::string kState = "active";
inline const std::string kNews = "http://news.example.net/n1.html";
inline const std::string kDays = "15"; // 150.00 / 10.00

// The value markup of the eight entries of a typical card; tests change one
// or two of them.
std::vector<std::string> Values();
std::vector<std::string> Values(std::initializer_list<std::pair<size_t, std::string>> changed);

// One entry: a name element, then a value element holding valueMarkup.
std::string Entry(const std::string &valueMarkup, const std::string &name = "field");
// The entries holding the given value markups, one each.
std::vector<std::string> Entries(const std::vector<std::string> &values);

struct Layout {
    std::string lineEnd = "\n\r";
    std::string indent = "  ";
    std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
};
// A whole answer: the declaration, the document element holding the card as
// its first child, and the given entry markups inside the card.
std::string Card(const std::vector<std::string> &entries, const Layout &layout = {});
// A whole answer for a card whose entries hold the given values.
std::string CardOf(const std::vector<std::string> &values, const Layout &layout = {});

// The card the window, bus and controller tests serve: one subscriber with the
// given balance and daily charge.
std::string SubscriberCard(const std::string &balance, const std::string &charge, const std::string &uid = "2048001",
                           const std::string &tariff = "Городской 50");

} // namespace cards
