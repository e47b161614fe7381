/*
 * Turns two system bus signals, the end of a sleep and a change of connectivity, into calls of the
 * refresh callback. The handlers tell rule_ what happened and then call RunWhenDue, which asks the
 * rule for a due time and refreshes now, sets the single-shot timer or stops it. The timer leads
 * back to RunWhenDue, so every refresh leaves through that one method.
 */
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

TWakeWatch::TWakeWatch(std::function<void(bool resume)> refresh, std::function<bool()> timerRefreshes,
                       const QDBusConnection &systemBus, std::chrono::milliseconds spacing,
                       std::chrono::milliseconds networkWait, QObject *parent)
    : QObject(parent), refresh_(std::move(refresh)), timerRefreshes_(std::move(timerRefreshes)), bus_(systemBus),
      rule_(spacing, networkWait)
{
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &TWakeWatch::RunWhenDue);
    // With no bus nothing is subscribed, so neither handler runs and the timer is never set.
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
    if (start)
        return;
    emit WakeSeen(QStringLiteral("resume"));
    // Asked at the wake only: a refresh already owed is not checked against this again when it
    // falls due.
    if (!timerRefreshes_())
        return;
    rule_.Resumed(TWakeRefreshRule::Clock::now());
    RunWhenDue();
}

void TWakeWatch::NetworkManagerChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != kNm || !changed.contains(QStringLiteral("Connectivity")))
        return;
    // Kept before ConnectivityRead overwrites them: 1 then 4 is a regained connection, 4 then 4 is
    // not, and neither is 4 as the first value.
    const uint before = connectivity_;
    const bool knewBefore = connectivityKnown_;
    ConnectivityRead(changed.value(QStringLiteral("Connectivity")).toUInt());
    // A lesser value is only remembered; a resume's refresh goes on waiting for its timer.
    if (connectivity_ != kConnectivityFull)
        return;
    // Full again after less; the first value seen counts as no change.
    const bool regained = knewBefore && before != kConnectivityFull;
    if (regained)
        emit WakeSeen(QStringLiteral("connectivity"));
    // A resume's refresh waits for this report; a regained connection owes
    // one of its own only where the timer refreshes.
    rule_.NetworkFull(TWakeRefreshRule::Clock::now(), regained && timerRefreshes_());
    RunWhenDue();
}

void TWakeWatch::RunWhenDue()
{
    const std::optional<TWakeRefreshRule::Clock::time_point> due = rule_.Due();
    if (!due) {
        due_.stop();
        return;
    }
    const auto now = TWakeRefreshRule::Clock::now();
    if (*due > now) {
        // Rounded up, so that the wait is not cut short: 0.4 ms left becomes 1, not 0. A wait too
        // long for an int is capped, and the timeout then sets the timer for the rest.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        due_.start(int(std::min<qint64>(wait.count(), INT32_MAX)));
        return;
    }
    due_.stop();
    const bool resume = rule_.ForResume();
    // Noted before the signal and the callback, so code they run finds the rule up to date. It
    // counts as run even if the controller then declines it.
    rule_.Ran(now);
    emit RefreshAsked();
    if (refresh_)
        refresh_(resume);
}
