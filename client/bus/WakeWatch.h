#pragma once
// Keeps the card fresh after the machine wakes. After a resume from suspend
// (logind's PrepareForSleep(false)) the client refreshes once NetworkManager
// reports full connectivity, or once the network wait has passed without
// that; when NetworkManager reports full connectivity after less, it
// refreshes at once. Such a refresh is the timer's own: it comes only where
// the timer refreshes, at most once per spacing (see TWakeRefreshRule).
// Without a system bus or logind it never fires; without NetworkManager a
// resume refreshes after the network wait.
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
// How long a resume's refresh waits for full connectivity.
constexpr std::chrono::milliseconds kResumeNetworkWait{60000};

class TWakeWatch : public QObject {
    Q_OBJECT
public:
    // refresh: refreshes the way the refresh timer does; told whether a
    // resume owes it (else a regained connection). timerRefreshes: true
    // while the timer refreshes the card (a period is set and the settings
    // are in use); a wake seen otherwise asks for nothing.
    TWakeWatch(std::function<void(bool resume)> refresh, std::function<bool()> timerRefreshes,
               const QDBusConnection &systemBus, std::chrono::milliseconds spacing = kWakeRefreshSpacing,
               std::chrono::milliseconds networkWait = kResumeNetworkWait, QObject *parent = nullptr);

    // NetworkManager's connectivity as last seen (0 unknown ... 4 full).
    uint Connectivity() const { return connectivity_; }
    // A wake's refresh is still to come.
    bool RefreshOwed() const { return rule_.Owed(); }

signals:
    // A wake was seen (reason "resume" or "connectivity"), whether or not it
    // asks for a refresh.
    void WakeSeen(const QString &reason);
    // A refresh has been asked for.
    void RefreshAsked();

private slots:
    void PrepareForSleep(bool start);
    void NetworkManagerChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void ConnectivityRead(uint connectivity);
    // Runs the owed refresh when it is due, or sets the timer for it.
    void RunWhenDue();

    std::function<void(bool resume)> refresh_;
    std::function<bool()> timerRefreshes_;
    QDBusConnection bus_;
    TWakeRefreshRule rule_;
    QTimer due_;
    uint connectivity_ = 0;
    bool connectivityKnown_ = false;
};
