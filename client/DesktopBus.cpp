/*
 * Ties the main window to D-Bus: a status service on the session bus and a wake watch on the
 * system bus. Their callbacks keep a raw window pointer, so the form must outlive this object.
 */
#include "client/DesktopBus.h"

#include "client/Main.h"

TDesktopBus::TDesktopBus(TFormMain &form, const QDBusConnection &sessionBus, const QDBusConnection &systemBus)
{
    TFormMain *window = &form;
    service_ = std::make_unique<TStatusService>(
        form.StatusBoard,
        TStatusService::TActions{[window] { window->NAccountUpdateClick(); }, [window] { window->NShowWindowClick(); }},
        sessionBus);
    wake_ = std::make_unique<TWakeWatch>([window] { window->NAccountUpdateClick(); }, systemBus);
}

TDesktopBus::~TDesktopBus() = default;
