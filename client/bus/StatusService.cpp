/*
 * Puts a status board on the session bus and passes callers' requests to two callbacks. The
 * constructor attaches the adaptor, takes the board's change callback, then claims the name and
 * registers the object; published_ turns true only when both succeed. From then on board changes
 * go out as signals, until the name is lost or the service is destroyed.
 */
#include "client/bus/StatusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "client1adaptor.h"
#include "platform/BusAddress.h"

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

QDBusConnection Connect(const std::string &address, const QString &name)
{
    if (address.empty())
        return QDBusConnection(name); // not connected
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

} // namespace

TStatusService::TStatusService(TStatusBoard &board, TActions actions, const QDBusConnection &bus,
                               std::chrono::milliseconds refreshSpacing, QObject *parent)
    : QObject(parent), board_(board), actions_(std::move(actions)), bus_(bus), refreshLimit_(refreshSpacing)
{
    // Attached before registerObject, which exports the adaptors it finds; as a child it is
    // deleted with the service.
    new Client1Adaptor(this);
    board_.OnChange = [this](const QVariantMap &changed) { Announce(changed); };
    if (!bus_.isConnected()) {
        error_ = NoSessionBusText();
        return;
    }
    // The name first: another client already answering under it keeps it,
    // and this one then shows no object under its own address.
    if (!bus_.registerService(kStatusServiceName)) {
        error_ = QStringLiteral("cannot own %1: %2").arg(kStatusServiceName, bus_.lastError().message());
        return;
    }
    if (!bus_.registerObject(kStatusObjectPath, this)) {
        // The name is given back, so that this client does not own it without an object to answer.
        bus_.unregisterService(kStatusServiceName);
        error_ = QStringLiteral("cannot register %1").arg(kStatusObjectPath);
        return;
    }
    published_ = true;
    bus_.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameLost"), this, SLOT(NameLost(QString)));
}

TStatusService::~TStatusService()
{
    // The board outlives the service, and its callback holds this.
    board_.OnChange = nullptr;
    if (!published_)
        return;
    bus_.unregisterService(kStatusServiceName);
    bus_.unregisterObject(kStatusObjectPath);
}

void TStatusService::NameLost(const QString &name)
{
    // The bus reports the loss of any name this connection held, so others are passed over. A lost
    // name is not claimed again.
    if (name != kStatusServiceName || !published_)
        return;
    published_ = false;
    bus_.unregisterObject(kStatusObjectPath);
    error_ = QStringLiteral("lost %1").arg(kStatusServiceName);
}

bool TStatusService::Refresh()
{
    if (!refreshLimit_.Admit(TBusRefreshLimit::Clock::now(), board_.Status().State == kStateRefreshing))
        return false;
    if (actions_.Refresh)
        actions_.Refresh();
    return true;
}

void TStatusService::ShowWindow()
{
    if (actions_.ShowWindow)
        actions_.ShowWindow();
}

void TStatusService::Announce(const QVariantMap &changed)
{
    if (!published_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kStatusObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The empty list is for properties announced without a value; here the new values travel in
    // the map.
    signal << kStatusInterface << changed << QStringList();
    bus_.send(signal);
}

QString NoSessionBusText()
{
    // main compares Error() with this text to stay silent when there is no bus.
    return QStringLiteral("no session bus");
}

QDBusConnection DesktopSessionBus()
{
    return Connect(platform::SessionBusAddress(), QStringLiteral("balvix-session"));
}

QDBusConnection DesktopSystemBus()
{
    return Connect(platform::SystemBusAddress(), QStringLiteral("balvix-system"));
}
