#include "client/app/BusWiring.h"

#include "client/ui/Main.h"

TBusWiring::TBusWiring(TFormMain &form, const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                       std::chrono::milliseconds wakeRefreshSpacing, std::chrono::milliseconds busRefreshSpacing)
{
    TFormMain *window = &form;
    service_ = std::make_unique<TStatusService>(
        form.StatusBoard,
        TStatusService::TActions{[window] { window->NAccountUpdateClick(); }, [window] { window->NShowWindowClick(); }},
        sessionBus, busRefreshSpacing);
    wake_ = std::make_unique<TWakeWatch>([window] { window->NAccountUpdateClick(); }, systemBus, wakeRefreshSpacing);
}

TBusWiring::~TBusWiring() = default;
