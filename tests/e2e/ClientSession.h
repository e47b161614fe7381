#pragma once
// What every desktop session test starts from: a stored user of a fake
// provider, the client installed with its news program and its menu entry,
// a session bus of the test's own, and the plain user the session runs as.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "FakeProviderProgram.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaylandDesktop.h"

namespace e2e {

// What the client shows, as the desktop reads it.
inline const std::string kMainWindow = "Balvix - информация о балансе";
inline const std::string kNewsWindow = "Balvix - новости провайдера";
inline const std::string kRefresh = "Обновить данные об аккуанте";
inline const std::string kQuit = "Выйти из программы";
inline const std::string kErrorBalloon = "Balvix - Ошибка";

class ClientSession {
public:
    // The provider is started with providerOptions. The test's folders belong
    // to the session's user from here on.
    explicit ClientSession(const std::vector<std::string> &providerOptions);

    const std::filesystem::path &Logs() const { return logs_; }
    const std::filesystem::path &Root() const { return user_.root(); }
    const SessionBus &Bus() const { return bus_; }
    const SessionUser &User() const { return sessionUser_; }
    const testsupport::FakeProvider &Provider() const { return provider_; }
    const std::filesystem::path &Client() const { return balvix_; }
    std::string AllLogs() const { return e2e::Logs(logs_); }
    // The client's own simulated dial-up state, for its environment.
    std::string DialUpEnv() const { return "PONDIAL_SIM_DIR=" + (user_.root() / "pondial").string(); }

    // The client's item, once registered with the watcher there is now; none
    // when the client ended first.
    std::optional<SniItem> WaitForItem(testsupport::Subprocess &client) const;
    // Whether the provider was asked for the news page.
    bool NewsPageFetched() const;

private:
    testsupport::TestUser user_;
    std::filesystem::path logs_;
    testsupport::FakeProvider provider_;
    std::filesystem::path balvix_;
    SessionUser sessionUser_;
    SessionBus bus_{user_.root() / "bus"};
};

// Activate on the item, as a click on the icon in a panel.
bool Activate(const SessionBus &bus, const SniItem &item);

// The directory named by BVX_SCREENSHOT_DIR, or none when it is not set.
std::optional<std::filesystem::path> ScreenshotDir();

} // namespace e2e
