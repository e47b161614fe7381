#pragma once
// The running client on the session bus: org.balvix.Client1 at
// /org/balvix/Client1 (interface in org.balvix.Client1.xml). While it owns
// the name it publishes a status board's properties, announces each change
// with the standard PropertiesChanged signal, and hands the two methods to the
// window; a service that does not own the name shows and says nothing.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

#include "client/core/Refresh.h"
#include "client/presentation/ClientStatus.h"
#include "common/SharedNames.h"

inline const QString kStatusServiceName = QString::fromLatin1(shared::kStatusServiceName);
inline const QString kStatusObjectPath = QString::fromLatin1(shared::kStatusObjectPath);
inline const QString kStatusInterface = QString::fromLatin1(shared::kStatusInterface);

// Least time between two refreshes that Refresh() runs.
constexpr std::chrono::milliseconds kBusRefreshSpacing{30000};

class TStatusService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Tariff READ Tariff)
    Q_PROPERTY(QString Deposit READ Deposit)
    Q_PROPERTY(QString Days READ Days)
    Q_PROPERTY(QString AccountNumber READ AccountNumber)
    Q_PROPERTY(bool LowBalance READ LowBalance)
    Q_PROPERTY(QString LastUpdate READ LastUpdate)
    Q_PROPERTY(QString State READ State)
    Q_PROPERTY(QString LastError READ LastError)
    Q_PROPERTY(QString Internet READ Internet)
    Q_PROPERTY(QString RunsOutOn READ RunsOutOn)
public:
    struct TActions {
        std::function<void()> Refresh;
        std::function<void()> ShowWindow;
    };
    // Publishes board on bus: the name, then the object. The board must
    // outlive the service, which takes over its change callback.
    // refreshSpacing: Refresh() runs a refresh at most once per this time,
    // and never while one runs.
    TStatusService(TStatusBoard &board, TActions actions, const QDBusConnection &bus,
                   std::chrono::milliseconds refreshSpacing = kBusRefreshSpacing, QObject *parent = nullptr);
    // Releases the name and the object.
    ~TStatusService() override;

    // False when the bus is missing, or the name could not be taken or has
    // been lost; then Error() says why.
    bool Published() const { return published_; }
    const QString &Error() const { return error_; }

    QString Name() const { return board_.Status().Name; }
    QString Tariff() const { return board_.Status().Tariff; }
    QString Deposit() const { return board_.Status().Deposit; }
    QString Days() const { return board_.Status().Days; }
    QString AccountNumber() const { return board_.Status().AccountNumber; }
    bool LowBalance() const { return board_.Status().LowBalance; }
    QString LastUpdate() const { return board_.Status().LastUpdate; }
    QString State() const { return board_.Status().State; }
    QString LastError() const { return board_.Status().LastError; }
    QString Internet() const { return board_.Status().Internet; }
    QString RunsOutOn() const { return board_.Status().RunsOutOn; }

public slots:
    // Any program of the session may call it as often as it likes: a call
    // while a refresh runs, or sooner than the spacing after the last one it
    // ran, is answered and runs nothing.
    // False when the call ran nothing (too soon, or a refresh runs).
    bool Refresh();
    void ShowWindow();

private slots:
    void NameLost(const QString &name);

private:
    void Announce(const QVariantMap &changed);

    TStatusBoard &board_;
    TActions actions_;
    QDBusConnection bus_;
    TBusRefreshLimit refreshLimit_;
    bool published_ = false;
    QString error_;
};

// The error of a service that found no session bus: not worth a word.
QString NoSessionBusText();

// Connects to the user's session bus, if there is one (never launching one);
// a disconnected connection otherwise.
QDBusConnection DesktopSessionBus();
// Connects to the system bus, if there is one; a disconnected connection otherwise.
QDBusConnection DesktopSystemBus();
