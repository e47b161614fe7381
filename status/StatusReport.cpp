/*
 * Formats the client's property map for a terminal, a script or a status bar. The functions look
 * values up by name, and a property missing from the map reads as an empty text or false instead
 * of failing. Plain and JSON output walk the shared name list; Waybar's object is put together
 * from the bar text, tooltip and classes, while Polybar's line takes the same balance and days
 * through a stricter filter. BoundedStatus is a separate step that the formatters do not call, so
 * a caller that wants the size limit applies it to the map first.
 */
#include "status/StatusReport.h"

#include "client/core/AccountNumbers.h"
#include "common/SharedNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

QString Str(const QVariantMap &status, const char *name)
{
    return EscapedControls(status.value(QLatin1String(name)).toString());
}

// The longest start of text that is at most limit bytes of UTF-8.
QString CutToUtf8Bytes(const QString &text, qsizetype limit)
{
    // A UTF-16 unit takes at most 3 bytes in UTF-8 (a pair takes 4 for its two units), so a short
    // text needs no count: with a limit of 4096, up to 1365 units return here.
    if (text.size() * 3 <= limit)
        return text;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A high surrogate is read with the unit after it, so the pair counts as 4 bytes and moves
        // end by 2; the cut cannot fall inside it.
        const char32_t c = text.at(end).isHighSurrogate() && end + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                               : text.at(end).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops before the character that would pass the limit: with a limit of 4, "aé€" counts 1,
        // then 3, then would reach 6, so "aé" is left.
        if (bytes + size > limit)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

// value when it reads as a number of the card (spaces, a sign, digits, a
// point, an exponent), else "—".
QString NumberOrDash(const QString &value)
{
    return ReadDoubleNumber(value.toStdString()) ? value.trimmed() : QStringLiteral("—");
}

// The bar's balance and days left, each as shown makes it; "—" without a card.
QString BarLine(const QVariantMap &status, QString (*shown)(const QString &))
{
    // The balance alone decides whether there is a card. The raw texts go to shown, which must
    // make them fit for the output: EscapedControls for Waybar, NumberOrDash for Polybar. A
    // balance of 150.5 with 12 days gives "150.5 · 12 дн.".
    const QString deposit = status.value(QStringLiteral("Deposit")).toString();
    if (deposit.isEmpty())
        return QStringLiteral("—");
    return shown(deposit) + QStringLiteral(" · ") + shown(status.value(QStringLiteral("Days")).toString()) +
           QStringLiteral(" дн.");
}

// An empty value drops its whole line, caption included, so the tooltip has no bare captions.
void AddLine(QStringList &lines, const QString &caption, const QString &value)
{
    if (!value.isEmpty())
        lines << caption + value;
}

} // namespace

const QStringList &StatusPropertyNames()
{
    static const QStringList names{
        QStringLiteral("Name"),      QStringLiteral("Tariff"),        QStringLiteral("Deposit"),
        QStringLiteral("Days"),      QStringLiteral("AccountNumber"), QStringLiteral("LowBalance"),
        QStringLiteral("RunsOutOn"), QStringLiteral("LastUpdate"),    QStringLiteral("State"),
        QStringLiteral("LastError"), QStringLiteral("Internet")};
    return names;
}

QVariantMap BoundedStatus(const QVariantMap &status)
{
    QVariantMap bounded = status;
    // Strings alone are cut; a value of another type, such as the boolean LowBalance, passes
    // unchanged.
    for (auto it = bounded.begin(); it != bounded.end(); ++it)
        if (it->typeId() == QMetaType::QString)
            *it = CutToUtf8Bytes(it->toString(), kMaxPropertyBytes);
    return bounded;
}

QByteArray CompactJson(const QJsonDocument &document)
{
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    QString escaped;
    escaped.reserve(json.size());
    // Outside its strings JSON is ASCII: these characters are inside one.
    for (const QChar c : json) {
        const char16_t u = c.unicode();
        if (u == 0x7F || (u >= 0x80 && u <= 0x9F) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped.toUtf8();
}

QString PlainReport(const QVariantMap &status)
{
    QString text;
    for (const QString &name : StatusPropertyNames()) {
        const QVariant value = status.value(name);
        // The value's type decides here, not its name: a missing LowBalance prints as an empty
        // value, where JsonReport gives false.
        const QString shown = value.typeId() == QMetaType::Bool
                                  ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                  : EscapedControls(value.toString());
        text += name + QStringLiteral(": ") + shown + u'\n';
    }
    return text;
}

QByteArray JsonReport(const QVariantMap &status)
{
    QJsonObject object;
    for (const QString &name : StatusPropertyNames()) {
        const QVariant value = status.value(name);
        if (name == QLatin1String("LowBalance"))
            object.insert(name, value.toBool());
        else
            object.insert(name, value.toString());
    }
    return CompactJson(QJsonDocument(object));
}

QString BarText(const QVariantMap &status)
{
    return BarLine(status, &EscapedControls);
}

QString BarTooltip(const QVariantMap &status, const QTimeZone &zone)
{
    QStringList lines;
    AddLine(lines, QStringLiteral("Абонент: "), Str(status, "Name"));
    AddLine(lines, QStringLiteral("Тариф: "), Str(status, "Tariff"));
    AddLine(lines, QStringLiteral("Остаток на счету: "), Str(status, "Deposit"));
    AddLine(lines, QStringLiteral("Осталось дней: "), Str(status, "Days"));
    AddLine(lines, QStringLiteral("Лицевой счет для оплаты через терминалы: "), Str(status, "AccountNumber"));
    // An empty or unreadable date is invalid, and its line is left out.
    const QDate runsOut = QDate::fromString(Str(status, "RunsOutOn"), Qt::ISODate);
    if (runsOut.isValid())
        lines << QStringLiteral("Средств хватит до: ") + runsOut.toString(QStringLiteral("dd.MM.yyyy"));
    // The zone is the caller's: "2026-12-17T08:15:02Z" shows as 17.12.2026 11:15:02 in a zone
    // three hours ahead of UTC.
    const QDateTime updated = QDateTime::fromString(Str(status, "LastUpdate"), Qt::ISODate);
    if (updated.isValid())
        lines << QStringLiteral("Обновлено: ") +
                     updated.toTimeZone(zone).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    AddLine(lines, QStringLiteral("Интернет: "), Str(status, "Internet"));
    const QString state = Str(status, "State");
    if (state == QString::fromLatin1(shared::kStateRefreshing))
        lines << QStringLiteral("Идет обновление...");
    AddLine(lines, QString(), Str(status, "LastError"));
    // Reached when no property gave a line; a failed refresh that has an error text already shows
    // that text.
    if (lines.isEmpty())
        lines << QStringLiteral("Balvix: нет данных");
    return lines.join(u'\n');
}

// Both classes can hold at once, "low" first. Waybar gets the whole list; PolybarReport has one
// colour to give and picks.
QStringList BarClasses(const QVariantMap &status)
{
    QStringList classes;
    if (status.value(QStringLiteral("LowBalance")).toBool())
        classes << QStringLiteral("low");
    if (Str(status, "State") == QLatin1String("failed"))
        classes << QStringLiteral("failed");
    return classes;
}

QByteArray WaybarReport(const QVariantMap &status, const QTimeZone &zone)
{
    QJsonObject object;
    // Two escapings in turn: markup first ("A & B" becomes "A &amp; B"), then CompactJson's for
    // the JSON string around it. The class and alt values are not markup and skip the first.
    object.insert(QStringLiteral("text"), BarText(status).toHtmlEscaped());
    object.insert(QStringLiteral("tooltip"), BarTooltip(status, zone).toHtmlEscaped());
    object.insert(QStringLiteral("class"), QJsonArray::fromStringList(BarClasses(status)));
    object.insert(QStringLiteral("alt"), Str(status, "State"));
    return CompactJson(QJsonDocument(object));
}

QString PolybarReport(const QVariantMap &status)
{
    const QStringList classes = BarClasses(status);
    const QString text = BarLine(status, &NumberOrDash);
    // "failed" is tested before "low", so its colour wins when both hold. The closing tag puts the
    // bar's own text colour back.
    if (classes.contains(QLatin1String("failed")))
        return QStringLiteral("%{F#e01b24}") + text + QStringLiteral("%{F-}");
    if (classes.contains(QLatin1String("low")))
        return QStringLiteral("%{F#e5a50a}") + text + QStringLiteral("%{F-}");
    return text;
}
