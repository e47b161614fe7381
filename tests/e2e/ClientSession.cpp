/*
 * Builds a ready-to-start installation in a test user's folders, then answers questions about the
 * client that a test runs from it. The constructor does all the writing: log folder, client, menu
 * entry, stored user, and last the hand-over to the session's user. The test starts the client
 * itself and passes the process to WaitForItem, whose result Activate takes.
 */
#include "ClientSession.h"

#include <cstdlib>

#include "ClientInstall.h"
#include "DesktopUser.h"
#include "UnchangedIni.h"
#include "WaitUntil.h"
#include "bvx/Version.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The menu entry and the icon as an installation lays them out, in the user's
// own data folder, where desktops look for them too.
void InstallMenuEntry(const fs::path &dataHome, const fs::path &client)
{
    const std::string appId(bvx::kAppId);
    std::string entry = testsupport::ReadFile(testsupport::SourceDir() / "dist" / "balvix.desktop.in");
    // The search resumes behind each inserted value, so a value that contained its own placeholder
    // could not loop forever.
    for (const auto &[field, value] :
         {std::pair<std::string, std::string>{"@BVX_EXEC@", "\"" + client.string() + "\""}, {"@BVX_APP_ID@", appId}})
        for (size_t at = entry.find(field); at != std::string::npos; at = entry.find(field, at + value.size()))
            entry.replace(at, field.size(), value);
    fs::create_directories(dataHome / "applications");
    testsupport::WriteFile(dataHome / "applications" / (appId + ".desktop"), entry);
    const fs::path icons = dataHome / "icons" / "hicolor" / "scalable" / "apps";
    fs::create_directories(icons);
    // copy_file throws when the target exists, so this works once per data folder.
    fs::copy_file(testsupport::SourceDir() / "dist" / "icons" / (appId + ".svg"), icons / (appId + ".svg"));
}

} // namespace

ClientSession::ClientSession(const std::vector<std::string> &providerOptions)
    : logs_(user_.root() / "logs"), provider_(user_.root(), providerOptions)
{
    fs::create_directories(logs_);
    testsupport::ClientInstall what;
    what.library = testsupport::BinDir() / "libpondial-sim.so";
    what.unchangedIni =
        testsupport::ServersSection([this](int n) { return provider_.Server(n); }) + "[ras]\nentryname=Demo Inet\n";
    what.newsProgram = true;
    balvix_ = testsupport::InstallClient(user_.root() / "install", what);
    InstallMenuEntry(user_.dataHome(), balvix_);
    StoreDesktopUser();
    // Comes after the steps above, so what they put under the root is there when it is handed
    // over.
    sessionUser_.Own(user_.root());
    sessionUser_.Reach(bus_);
}

std::optional<SniItem> ClientSession::WaitForItem(testsupport::Subprocess &client) const
{
    std::optional<SniItem> item;
    // A client that ended stops the wait early; the item then stays empty.
    testsupport::WaitUntil([&] { return (item = ItemOf(bus_, client.Pid())).has_value() || !client.Running(); });
    return item;
}

bool ClientSession::NewsPageFetched() const
{
    // Only a request starting with exactly this path and a blank counts: "GET /news.html?x" would
    // not.
    for (const auto &request : fs::directory_iterator(provider_.RecordDir()))
        if (testsupport::ReadFile(request.path()).rfind("GET /news.html ", 0) == 0)
            return true;
    return false;
}

bool Activate(const SessionBus &bus, const SniItem &item)
{
    return bus.Call(item.service, item.object, "org.kde.StatusNotifierItem.Activate", {"0", "0"}).has_value();
}

std::optional<fs::path> ScreenshotDir()
{
    // Set but empty counts as not set.
    if (const char *dir = std::getenv("BVX_SCREENSHOT_DIR"); dir && *dir)
        return fs::path(dir);
    return std::nullopt;
}

} // namespace e2e
