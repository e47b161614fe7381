#include "platform/DesktopBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyInterface = QStringLiteral("org.freedesktop.Notifications");
// A bus call that blocks the UI thread waits no longer than this for a
// service that has hung.
constexpr int kBlockingCallTimeoutMs = 5000;

} // namespace

bool ServiceAnswers(const QDBusConnection &bus, const QString &name, const QString &path,
                    std::chrono::milliseconds wait)
{
    if (!bus.isConnected())
        return false;
    // Any D-Bus peer answers Ping without doing anything else.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply =
        QDBusConnection(bus).call(ping, QDBus::Block, int(std::min<long long>(wait.count(), INT32_MAX)));
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kBlockingCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

NotificationClient::NotificationClient(QObject *parent) : QObject(parent)
{
    // Asked early, so that the answer is in by the first notification; a
    // server that is not running yet is not started for it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        AskCapabilities(bus, false);
}

void NotificationClient::WatchClosures(QDBusConnection &bus)
{
    // Subscribed with the first notification, not before: the subscription
    // asks the bus who owns the server's name and waits for the answer, which
    // a program's start need not wait for.
    if (watching_)
        return;
    watching_ = bus.connect(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("NotificationClosed"), this,
                            SLOT(OnNotificationClosed(uint, uint)));
}

NotificationClient::~NotificationClient() = default;

bool NotificationClient::ServerAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *daemon = bus.interface();
    if (daemon->isServiceRegistered(kNotifyService))
        return true;
    // Many desktops start their notification server on the first request.
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(kNotifyService);
}

void NotificationClient::Show(const DesktopNotification &notification)
{
    if (answerPending_) {
        waiting_ = notification;
        closeWaiting_ = false;
        return;
    }
    Send(notification);
}

void NotificationClient::Send(const DesktopNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    WatchClosures(bus);
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notification.Urgency));
    if (!notification.DesktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), notification.DesktopEntry);
    if (capabilities_ == TCapabilities::Unknown)
        AskCapabilities(bus, true);
    // A server that reads markup in the body would take "<" or "&" in a text
    // (a support telephone from the configuration, say) for markup.
    const QString body = ServerReadsMarkup() ? notification.Body.toHtmlEscaped() : notification.Body;
    notify << notification.AppName << uint(id_) << notification.AppIcon << notification.Summary << body << QStringList()
           << hints << qint32(notification.TimeoutMs);
    answerPending_ = true;
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &NotificationClient::OnNotifyAnswer);
}

void NotificationClient::AskCapabilities(QDBusConnection &bus, bool startServer)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                      QStringLiteral("GetCapabilities"));
    ask.setAutoStartService(startServer);
    capabilities_ = TCapabilities::Asked;
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &NotificationClient::OnCapabilitiesAnswer);
}

void NotificationClient::OnCapabilitiesAnswer(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (!reply.isValid()) {
        capabilities_ = TCapabilities::Unknown; // asked again with the next notification
        return;
    }
    capabilities_ =
        reply.value().contains(QStringLiteral("body-markup")) ? TCapabilities::Markup : TCapabilities::PlainText;
}

void NotificationClient::OnNotifyAnswer(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    answerPending_ = false;
    const QDBusPendingReply<uint> reply = *call;
    // A refused request leaves the shown notification as it was: Plasma
    // refuses one that repeats the notification it has just shown, which
    // stays up and is the one to replace or take down next.
    if (reply.isValid()) {
        id_ = reply.value();
        if (id_ != 0)
            emit Shown(id_);
    }
    if (waiting_) {
        const DesktopNotification next = *waiting_;
        waiting_.reset();
        Send(next);
    } else if (closeWaiting_) {
        closeWaiting_ = false;
        Close();
    }
}

void NotificationClient::Close()
{
    if (answerPending_) {
        waiting_.reset();
        closeWaiting_ = true;
        return;
    }
    if (id_ == 0)
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface,
                                                        QStringLiteral("CloseNotification"));
    close << uint(id_);
    id_ = 0;
    // Waited for, so that it is done before a next notification or the end
    // of the program.
    QDBusConnection::sessionBus().call(close, QDBus::Block, kBlockingCallTimeoutMs);
}

void NotificationClient::OnNotificationClosed(unsigned id, unsigned reason)
{
    if (id == 0 || id != id_)
        return;
    id_ = 0;
    emit ClosedByServer(id, reason);
}

} // namespace platform
