#pragma once
// The main window on the desktop's message buses: its status service on the
// session bus, and the wake watch on the system bus that refreshes the card
// after a resume or a reconnection. Both ask for refreshes through the
// refresh command's road, so a request while a query runs is dropped; the
// service's own calls are spaced, and the wake watch refreshes only where the
// window's timer does.
#include <QDBusConnection>

#include <chrono>
#include <memory>

#include "client/bus/StatusService.h"
#include "client/bus/WakeWatch.h"

class TFormMain;

class TBusWiring {
public:
    TBusWiring(TFormMain &form, const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
               std::chrono::milliseconds wakeRefreshSpacing = kWakeRefreshSpacing,
               std::chrono::milliseconds resumeNetworkWait = kResumeNetworkWait,
               std::chrono::milliseconds busRefreshSpacing = kBusRefreshSpacing);
    ~TBusWiring();
    TBusWiring(const TBusWiring &) = delete;
    TBusWiring &operator=(const TBusWiring &) = delete;

    TStatusService &Service() { return *service_; }
    TWakeWatch &Wake() { return *wake_; }

private:
    std::unique_ptr<TStatusService> service_;
    std::unique_ptr<TWakeWatch> wake_;
};
