// balvix-status's formats of the published status: plain lines, JSON and the
// status bars' modules, bounded and escaped whatever the card's texts hold.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "status/StatusReport.h"

namespace {

// Pins the output of the plain, JSON, Waybar and Polybar reports, and of the BoundedStatus and
// EscapedControls helpers, against property maps built in memory. Status returns a complete idle
// map and overwrites just the named properties, so each test spells out only the values it depends
// on. JSON and Waybar results are mostly parsed back before comparing, since their readers see the
// decoded values, while plain and Polybar lines are compared as text. WaybarReport takes its time
// zone as an argument, and passing UTC keeps the expected times independent of the machine.
QVariantMap Status(std::initializer_list<std::pair<QString, QVariant>> changed = {})
{
    QVariantMap status{{"Name", "Иванов Пётр Сергеевич"},
                       {"Tariff", "Домашний 100 Мбит/с"},
                       {"Deposit", "437.50"},
                       {"Days", "25"},
                       {"AccountNumber", "1004527"},
                       {"LowBalance", false},
                       {"RunsOutOn", "2027-01-11"},
                       {"LastUpdate", "2026-12-17T07:45:00Z"},
                       {"State", "idle"},
                       {"LastError", ""},
                       {"Internet", "подключено"}};
    for (const auto &[name, value] : changed)
        status[name] = value;
    return status;
}

TEST(StatusReport, PlainLinesInPropertyOrder)
{
    // A QVariantMap iterates by sorted key, which would put AccountNumber first, so this order has
    // to come from the report and not from the map. An empty LastError still gets its line, with
    // the space after the colon.
    EXPECT_EQ(PlainReport(Status()), QStringLiteral("Name: Иванов Пётр Сергеевич\n"
                                                    "Tariff: Домашний 100 Мбит/с\n"
                                                    "Deposit: 437.50\n"
                                                    "Days: 25\n"
                                                    "AccountNumber: 1004527\n"
                                                    "LowBalance: false\n"
                                                    "RunsOutOn: 2027-01-11\n"
                                                    "LastUpdate: 2026-12-17T07:45:00Z\n"
                                                    "State: idle\n"
                                                    "LastError: \n"
                                                    "Internet: подключено\n"));
}

TEST(StatusReport, JsonHoldsEveryPropertyWithTheBalanceWarningAsBoolean)
{
    // The boolean must not arrive as the string "true", whereas Deposit has to stay a string: as a
    // JSON number 437.50 would lose its final zero.
    const QJsonObject json = QJsonDocument::fromJson(JsonReport(Status({{"LowBalance", true}}))).object();
    EXPECT_EQ(json.size(), StatusPropertyNames().size());
    EXPECT_EQ(json.value("LowBalance"), QJsonValue(true));
    EXPECT_EQ(json.value("Deposit"), QJsonValue("437.50"));
    EXPECT_EQ(json.value("Name"), QJsonValue("Иванов Пётр Сергеевич"));
}

// One input map with the text and classes expected from it. The expected "alt" needs no field
// because it is the map's own State.
struct BarCase {
    QVariantMap status;
    QString text;
    QStringList classes;
};

TEST(StatusReport, WaybarModule)
{
    // Classes are compared in order, so "low" precedes "failed" when both apply. The last map has
    // no Deposit at all, and its text is a lone dash without the days part.
    const std::vector<BarCase> cases{
        {Status(), "437.50 · 25 дн.", {}},
        {Status({{"LowBalance", true}, {"Days", "1"}}), "437.50 · 1 дн.", {"low"}},
        {Status({{"State", "failed"}, {"LastError", "Неверный формат полученных данных."}}),
         "437.50 · 25 дн.",
         {"failed"}},
        {Status({{"LowBalance", true}, {"State", "failed"}}), "437.50 · 25 дн.", {"low", "failed"}},
        {QVariantMap{{"State", "refreshing"}}, "—", {}},
    };
    for (const BarCase &c : cases) {
        const QJsonObject json = QJsonDocument::fromJson(WaybarReport(c.status, QTimeZone::utc())).object();
        EXPECT_EQ(json.value("text").toString(), c.text);
        // Both sides become variant lists, so the JSON array and the QStringList can be compared
        // directly.
        EXPECT_EQ(json.value("class").toArray().toVariantList(), QVariant(c.classes).toList());
        EXPECT_EQ(json.value("alt").toString(), c.status.value("State").toString());
    }
    // Dates are rewritten for reading: 2027-01-11 becomes 11.01.2027, and the ISO time becomes
    // 17.12.2026 07:45:00 in the zone passed in. The error text closes the tooltip on a line
    // without a label.
    const QString tooltip =
        QJsonDocument::fromJson(WaybarReport(Status({{"State", "failed"}, {"LastError", "Ошибка"}}), QTimeZone::utc()))
            .object()
            .value("tooltip")
            .toString();
    EXPECT_EQ(tooltip, QStringLiteral("Абонент: Иванов Пётр Сергеевич\n"
                                      "Тариф: Домашний 100 Мбит/с\n"
                                      "Остаток на счету: 437.50\n"
                                      "Осталось дней: 25\n"
                                      "Лицевой счет для оплаты через терминалы: 1004527\n"
                                      "Средств хватит до: 11.01.2027\n"
                                      "Обновлено: 17.12.2026 07:45:00\n"
                                      "Интернет: подключено\n"
                                      "Ошибка"));
}

TEST(StatusReport, TheCardsTextsCannotBecomeMarkupOrBarCommands)
{
    const QVariantMap hostile = Status({{"Deposit", "<b>1</b> & %{A1:touch /tmp/x:}"}, {"LowBalance", true}});
    const QJsonObject json = QJsonDocument::fromJson(WaybarReport(hostile, QTimeZone::utc())).object();
    // Waybar reads its text as Pango markup, so <, > and & become entities. The "%{" tag means
    // nothing there and passes through unchanged.
    EXPECT_EQ(json.value("text").toString(), "&lt;b&gt;1&lt;/b&gt; &amp; %{A1:touch /tmp/x:} · 25 дн.");
    EXPECT_FALSE(json.value("tooltip").toString().contains("<b>"));
    // The whole deposit gives way to a dash, and the only tags left are the report's own colour
    // pair around the line. A failed state uses a different colour, and a normal state adds no
    // tags.
    EXPECT_EQ(PolybarReport(hostile), "%{F#e5a50a}— · 25 дн.%{F-}");
    EXPECT_EQ(PolybarReport(Status({{"State", "failed"}})), "%{F#e01b24}437.50 · 25 дн.%{F-}");
    EXPECT_EQ(PolybarReport(Status()), "437.50 · 25 дн.");
}

// Each text is cut to 4096 bytes of UTF-8 without splitting a character;
// flags and short texts stay as they are.
// Polybar has no escape for its "%{" tags: of the card's texts only the
// balance and the days go into its line, and only when they read as numbers.
TEST(StatusReport, PolybarShowsOnlyNumbers)
{
    struct Case {
        const char *deposit;
        const char *days;
        const char *line;
    };
    // Accepted numbers lose their outer spaces but keep their spelling: " 1e3 " gives 1e3, not
    // 1000. "nan" and "inf" are refused although common parsers accept them. A refused deposit
    // still leaves the days part in place, while an empty one reduces the line to a dash even with
    // valid days.
    for (const Case &c : {Case{"437.50", "25", "437.50 · 25 дн."}, Case{"-12.5", "-1", "-12.5 · -1 дн."},
                          Case{" 1e3 ", "1E15", "1e3 · 1E15 дн."}, Case{"%{A1:x:}1%{A}", "25", "— · 25 дн."},
                          Case{"150", "%{F-}", "150 · — дн."}, Case{"1,5", "2.5.1", "— · — дн."},
                          Case{"nan", "inf", "— · — дн."}, Case{"", "25", "—"}}) {
        EXPECT_EQ(PolybarReport(Status({{"Deposit", c.deposit}, {"Days", c.days}})), QString::fromUtf8(c.line))
            << c.deposit << " / " << c.days;
    }
}

// JSON escapes the C0 controls by itself; the others it would leave as they
// are are escaped too, and the value reads back the same.
TEST(StatusReport, JsonEscapesEveryControlCharacter)
{
    const QString name = QStringLiteral("a\u009b31m\u007f\u0085\u2028\u2029\nb");
    const QByteArray json = JsonReport(Status({{"Name", name}}));
    // Whole UTF-8 sequences are searched for, because a single byte proves nothing: 0x9B is also
    // the second byte of the letter Л (D0 9B).
    for (const char *raw : {"\xc2\x9b", "\x7f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\n"})
        EXPECT_FALSE(json.contains(raw)) << json.toStdString();
    EXPECT_TRUE(json.contains(R"("a\u009b31m\u007f\u0085\u2028\u2029\nb")")) << json.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("Name").toString(), name);
    // State is copied into "alt", so this takes a control character through the Waybar JSON as
    // well.
    const QByteArray waybar = WaybarReport(Status({{"State", name}}), QTimeZone::utc());
    EXPECT_FALSE(waybar.contains("\xc2\x9b")) << waybar.toStdString();
}

TEST(StatusReport, EveryTextIsBoundedAtACharacterBoundary)
{
    struct Case {
        QString text;
        qsizetype kept; // UTF-16 units
    };
    const QString emoji = QStringLiteral("😀");
    // The limit counts UTF-8 bytes but QString counts UTF-16 units. For €, 1365 × 3 = 4095 bytes
    // and another would not fit. For "ab" plus 1024 emoji, 2 + 4096 is too long, so 1023 emoji
    // remain: 4094 bytes, 2048 units.
    const std::vector<Case> cases{
        {QString(5000, u'a'), 4096},
        {QString(4096, u'a'), 4096},
        {QString(3000, QChar(0x44F)), 2048},                       // я: 2 bytes
        {QStringLiteral("a") + QString(3000, QChar(0x44F)), 2048}, // 1 + 2047 × 2: the next one would not fit
        {QString(2000, QChar(0x20AC)), 1365},                      // €: 3 bytes
        {emoji.repeated(2000), 2048},                              // 4 bytes, two units each
        {QStringLiteral("ab") + emoji.repeated(1024), 2 + 2 * 1023},
        {QStringLiteral("437.50"), 6},
    };
    for (const Case &c : cases) {
        const QVariantMap bounded = BoundedStatus(Status({{"Name", c.text}}));
        EXPECT_EQ(bounded.value("Name").toString(), c.text.left(c.kept)) << c.text.size();
        EXPECT_LE(bounded.value("Name").toString().toUtf8().size(), kMaxPropertyBytes);
        EXPECT_EQ(bounded.value("LowBalance"), QVariant(false));
        EXPECT_EQ(bounded.value("Deposit"), QVariant("437.50"));
    }
}

TEST(StatusReport, ControlCharactersAreEscapedSoAValueStaysOnItsLine)
{
    // The null sits mid-string, so text after it must survive. The backslash before k is not
    // doubled, hence escaped output cannot be turned back unambiguously.
    EXPECT_EQ(EscapedControls(QStringLiteral("a\nb\rc\td\u0000e\u001bf\u007fg\u0085h\u2028i\u2029j\\k")),
              QStringLiteral("a\\nb\\rc\\td\\u0000e\\u001bf\\u007fg\\u0085h\\u2028i\\u2029j\\k"));
    EXPECT_EQ(EscapedControls(QStringLiteral("Иванов Пётр · 25 дн.")), QStringLiteral("Иванов Пётр · 25 дн."));

    // The name tries to forge a second LowBalance line. One newline per property in the plain
    // report shows that it failed.
    const QVariantMap forged = Status({{"Name", "x\nLowBalance: true"}, {"Deposit", "1\n2"}, {"Days", "3\r"}});
    EXPECT_EQ(PlainReport(forged).count(u'\n'), StatusPropertyNames().size());
    EXPECT_TRUE(PlainReport(forged).startsWith(QStringLiteral("Name: x\\nLowBalance: true\n")));
    // The carriage return disqualifies "3\r", although plain spaces around a number are accepted.
    EXPECT_EQ(PolybarReport(forged), QStringLiteral("— · — дн."));
    const QJsonObject waybar = QJsonDocument::fromJson(WaybarReport(forged, QTimeZone::utc())).object();
    // These backslashes remain after JSON decoding, so the bar receives visible escapes and not
    // real line breaks.
    EXPECT_EQ(waybar.value("text").toString(), QStringLiteral("1\\n2 · 3\\r дн."));
    EXPECT_TRUE(waybar.value("tooltip").toString().startsWith(QStringLiteral("Абонент: x\\nLowBalance: true\n")));
    // JSON has escapes of its own: the value goes whole, on one line.
    const QByteArray json = JsonReport(forged);
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("Name").toString(), QStringLiteral("x\nLowBalance: true"));
}

} // namespace
