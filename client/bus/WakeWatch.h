#pragma once
// Keeps the card fresh after the machine wakes: when the system resumes from
// suspend (logind's PrepareForSleep(false)) or NetworkManager reports full
// connectivity after less, the client asks for one refresh, at most once per
// spacing (see TWakeRefreshLimit). Without a system
// bus, logind or NetworkManager it simply never fires.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>

#include "client/core/Refresh.h"

// Least time between two refreshes asked for by wakes.
constexpr std::chrono::milliseconds kWakeRefreshSpacing{60000};

class TWakeWatch : public QObject {
    Q_OBJECT
public:
    // refresh: asks for a refresh the way the refresh command does.
    TWakeWatch(std::function<void()> refresh, const QDBusConnection &systemBus,
               std::chrono::milliseconds spacing = kWakeRefreshSpacing, QObject *parent = nullptr);

    // NetworkManager's connectivity as last seen (0 unknown ... 4 full).
    uint Connectivity() const { return connectivity_; }

signals:
    // A wake was seen (reason "resume" or "connectivity"), whether or not it
    // asks for a refresh now.
    void WakeSeen(const QString &reason);
    // A refresh has been asked for.
    void RefreshAsked();

private slots:
    void PrepareForSleep(bool start);
    void NetworkManagerChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void ConnectivityRead(uint connectivity);

private:
    void Wake(const QString &reason);
    void RunRefresh();

    std::function<void()> refresh_;
    QDBusConnection bus_;
    TWakeRefreshLimit limit_;
    QTimer later_;
    uint connectivity_ = 0;
    bool connectivityKnown_ = false;
};
