#pragma once
// The main window on the desktop's message buses: its status service on the
// session bus, and the wake watch on the system bus that refreshes the card
// after a resume or a reconnection. Both ask for refreshes through the
// refresh command's road, so a request while a query runs is dropped; the
// service's own calls are spaced, and the wake watch refreshes only where the
// window's timer does.
#include <QDBusConnection>

#include <chrono>
#include <filesystem>
#include <memory>

#include "client/bus/StatusService.h"
#include "client/bus/WakeWatch.h"
#include "platform/DataProtection.h"

class TFormMain;

// The desktop's store of the password's key for keyFile (see
// platform/DesktopKeyStore.h). Whether a Secret Service answers is asked
// over the session bus connection the program has anyway; only when one does
// is the keyring asked, by balvix-keyring in installDir. Blocks: for the
// key's worker.
std::shared_ptr<platform::TKeyStore> DesktopKeyStoreOnBus(const std::filesystem::path &installDir,
                                                          const std::filesystem::path &keyFile);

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
