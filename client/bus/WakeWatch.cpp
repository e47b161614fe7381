#include "client/bus/WakeWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kConnectivityFull = 4;

} // namespace

TWakeWatch::TWakeWatch(std::function<void()> refresh, const QDBusConnection &systemBus,
                       std::chrono::milliseconds spacing, QObject *parent)
    : QObject(parent), refresh_(std::move(refresh)), bus_(systemBus), limit_(spacing)
{
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, &TWakeWatch::RunRefresh);
    if (!bus_.isConnected())
        return;
    bus_.connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(PrepareForSleep(bool)));
    bus_.connect(kNm, kNmPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(NetworkManagerChanged(QString, QVariantMap, QStringList)));
    // The connectivity at start, so that a later full one is told from a
    // regained one. A signal arriving first wins.
    QDBusMessage get = QDBusMessage::createMethodCall(kNm, kNmPath, kProperties, QStringLiteral("Get"));
    get << kNm << QStringLiteral("Connectivity");
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError() && !connectivityKnown_)
            ConnectivityRead(reply.value().variant().toUInt());
    });
}

void TWakeWatch::ConnectivityRead(uint connectivity)
{
    connectivityKnown_ = true;
    connectivity_ = connectivity;
}

void TWakeWatch::PrepareForSleep(bool start)
{
    if (!start)
        Wake(QStringLiteral("resume"));
}

void TWakeWatch::NetworkManagerChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != kNm || !changed.contains(QStringLiteral("Connectivity")))
        return;
    const uint before = connectivity_;
    const bool knewBefore = connectivityKnown_;
    ConnectivityRead(changed.value(QStringLiteral("Connectivity")).toUInt());
    // Full again after less; the first value seen counts as no change.
    if (knewBefore && before != kConnectivityFull && connectivity_ == kConnectivityFull)
        Wake(QStringLiteral("connectivity"));
}

void TWakeWatch::Wake(const QString &reason)
{
    emit WakeSeen(reason);
    const auto delay = limit_.Ask(TWakeRefreshLimit::Clock::now());
    if (!delay)
        return; // one already waits
    if (delay->count() == 0)
        RunRefresh();
    else
        later_.start(int(std::min<qint64>(delay->count(), INT32_MAX)));
}

void TWakeWatch::RunRefresh()
{
    limit_.Ran(TWakeRefreshLimit::Clock::now());
    emit RefreshAsked();
    if (refresh_)
        refresh_();
}
