/*
 * Ties the main window's controller to the desktop's buses and picks the store for the password's
 * key. Requests from the session bus and wakes from the system bus both end in the controller,
 * through callbacks given at construction. Construction does all the wiring; afterwards the two
 * members act as calls and signals arrive.
 */
#include "client/app/BusWiring.h"

#include "client/keyring/KeyringAnswer.h"
#include "client/ui/Main.h"
#include "platform/DesktopBus.h"
#include "platform/KeyringNote.h"

std::shared_ptr<platform::TKeyStore> DesktopKeyStoreOnBus(const std::filesystem::path &installDir,
                                                          const std::filesystem::path &keyFile)
{
    // Without an answer the keyring program is left out and the store is made from keyFile alone.
    if (!platform::ServiceAnswers(DesktopSessionBus(), QStringLiteral("org.freedesktop.secrets"),
                                  QStringLiteral("/org/freedesktop/secrets"), platform::kSecretServiceWait))
        return platform::KeyStoreWithoutSecretService(keyFile);
    return AskKeyringProgram(installDir / kKeyringProgramName, keyFile);
}

TBusWiring::TBusWiring(TFormMain &form, const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                       std::chrono::milliseconds wakeRefreshSpacing, std::chrono::milliseconds resumeNetworkWait,
                       std::chrono::milliseconds busRefreshSpacing)
{
    // The callbacks keep this bare pointer, so the form must outlive the wiring; main drops the
    // wiring before the window.
    TClientController *client = &form.Controller();
    service_ = std::make_unique<TStatusService>(
        client->Board(), TStatusService::TActions{[client] { client->Refresh(); }, [client] { client->ShowWindow(); }},
        sessionBus, busRefreshSpacing);
    // A wake's refresh is the timer's, and only while the timer refreshes (a
    // period is set, the first run is over); the controller spaces it from
    // every other refresh.
    wake_ =
        std::make_unique<TWakeWatch>([client](bool resume) { client->RefreshAfterWake(resume); },
                                     [client] { return client->RefreshPeriodHours() > 0 && client->SettingsApplied(); },
                                     systemBus, wakeRefreshSpacing, resumeNetworkWait);
}

TBusWiring::~TBusWiring() = default;
