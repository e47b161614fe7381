#include "status/StatusReport.h"

#include "common/SharedNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

QString Str(const QVariantMap &status, const char *name)
{
    return status.value(QLatin1String(name)).toString();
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

QString PlainReport(const QVariantMap &status)
{
    QString text;
    for (const QString &name : StatusPropertyNames()) {
        const QVariant value = status.value(name);
        const QString shown = value.typeId() == QMetaType::Bool
                                  ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                  : value.toString();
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
