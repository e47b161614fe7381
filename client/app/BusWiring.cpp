#include "client/app/BusWiring.h"

#include "client/ui/Main.h"

TBusWiring::TBusWiring(TFormMain &form, const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                       std::chrono::milliseconds wakeRefreshSpacing, std::chrono::milliseconds resumeNetworkWait,
                       std::chrono::milliseconds busRefreshSpacing)
{
    TFormMain *window = &form;
    service_ = std::make_unique<TStatusService>(
        form.StatusBoard,
        TStatusService::TActions{[window] { window->NAccountUpdateClick(); }, [window] { window->NShowWindowClick(); }},
        sessionBus, busRefreshSpacing);
    // A wake's refresh is the timer's: it takes the timer's road, and only
    // while the timer refreshes (a period is set, the first run is over).
    wake_ =
        std::make_unique<TWakeWatch>([window] { window->NAccountUpdateClick(); },
                                     [window] { return window->RefreshPeriodHours() > 0 && window->SettingsApplied(); },
                                     systemBus, wakeRefreshSpacing, resumeNetworkWait);
}

TBusWiring::~TBusWiring() = default;
