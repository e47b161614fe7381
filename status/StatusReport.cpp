#include "status/StatusReport.h"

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
    if (text.size() * 3 <= limit)
        return text;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t c = text.at(end).isHighSurrogate() && end + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                               : text.at(end).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > limit)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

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
    for (auto it = bounded.begin(); it != bounded.end(); ++it)
        if (it->typeId() == QMetaType::QString)
            *it = CutToUtf8Bytes(it->toString(), kMaxPropertyBytes);
    return bounded;
}

QString EscapedControls(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

QString PlainReport(const QVariantMap &status)
{
    QString text;
    for (const QString &name : StatusPropertyNames()) {
        const QVariant value = status.value(name);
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
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString BarText(const QVariantMap &status)
{
    const QString deposit = Str(status, "Deposit");
    if (deposit.isEmpty())
        return QStringLiteral("—");
    return deposit + QStringLiteral(" · ") + Str(status, "Days") + QStringLiteral(" дн.");
}

QString BarTooltip(const QVariantMap &status, const QTimeZone &zone)
{
    QStringList lines;
    AddLine(lines, QStringLiteral("Абонент: "), Str(status, "Name"));
    AddLine(lines, QStringLiteral("Тариф: "), Str(status, "Tariff"));
    AddLine(lines, QStringLiteral("Остаток на счету: "), Str(status, "Deposit"));
    AddLine(lines, QStringLiteral("Осталось дней: "), Str(status, "Days"));
    AddLine(lines, QStringLiteral("Лицевой счет для оплаты через терминалы: "), Str(status, "AccountNumber"));
    const QDate runsOut = QDate::fromString(Str(status, "RunsOutOn"), Qt::ISODate);
    if (runsOut.isValid())
        lines << QStringLiteral("Средств хватит до: ") + runsOut.toString(QStringLiteral("dd.MM.yyyy"));
    const QDateTime updated = QDateTime::fromString(Str(status, "LastUpdate"), Qt::ISODate);
    if (updated.isValid())
        lines << QStringLiteral("Обновлено: ") +
                     updated.toTimeZone(zone).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    AddLine(lines, QStringLiteral("Интернет: "), Str(status, "Internet"));
    const QString state = Str(status, "State");
    if (state == QString::fromLatin1(shared::kStateRefreshing))
        lines << QStringLiteral("Идет обновление...");
    AddLine(lines, QString(), Str(status, "LastError"));
    if (lines.isEmpty())
        lines << QStringLiteral("Balvix: нет данных");
    return lines.join(u'\n');
}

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
    object.insert(QStringLiteral("text"), BarText(status).toHtmlEscaped());
    object.insert(QStringLiteral("tooltip"), BarTooltip(status, zone).toHtmlEscaped());
    object.insert(QStringLiteral("class"), QJsonArray::fromStringList(BarClasses(status)));
    object.insert(QStringLiteral("alt"), Str(status, "State"));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString PolybarReport(const QVariantMap &status)
{
    const QStringList classes = BarClasses(status);
    QString text = BarText(status);
    text.replace(u'%', QStringLiteral("%%"));
    if (classes.contains(QLatin1String("failed")))
        return QStringLiteral("%{F#e01b24}") + text + QStringLiteral("%{F-}");
    if (classes.contains(QLatin1String("low")))
        return QStringLiteral("%{F#e5a50a}") + text + QStringLiteral("%{F-}");
    return text;
}
