#include "client/core/Pondial.h"

#include "client/core/Auxiliary.h"
#include "platform/SharedLibrary.h"
#include "pondial/DialCodes.h"

namespace {

// Until a library is bound every operation fails as if no connection service
// were running, so that nothing calls through a null pointer.
constexpr int32_t kNoService = pondial::kErrServiceMissing;
uint8_t NoFlag(const char *)
{
    return 0;
}
int32_t NoCreate(const char *, const char *, const char *)
{
    return kNoService;
}
int32_t NoDial(const char *, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    return kNoService;
}
uint32_t NoHandle(const char *)
{
    return 0;
}
int32_t NoHangUp(uint32_t)
{
    return kNoService;
}

// Plain function pointers: nothing to tear down at exit, so detached monitors
// may go on calling through them while the process ends. A bound library is
// never unloaded for the same reason.
constinit TPondialApi gApi = {NoFlag, NoFlag, NoCreate, NoDial, NoHandle, NoHangUp};

template <typename Function>
bool Resolve(void *library, const char *name, Function &function, std::string &missing)
{
    function = reinterpret_cast<Function>(platform::SharedLibrarySymbol(library, name));
    if (function)
        return true;
    // Missing names are collected, not reported one by one, so a single message lists them all.
    missing += missing.empty() ? name : std::string(", ") + name;
    return false;
}

} // namespace

std::string BindPondial(const std::string &installDir)
{
    // The name is appended as it stands, so installDir must end with a slash.
    return BindPondialFile(installDir + "libpondial.so");
}

std::string BindPondialFile(const std::string &file)
{
    std::string why;
    void *library = platform::OpenSharedLibrary(file, &why);
    if (!library)
        return "Не удалось загрузить библиотеку подключения к Интернету " + file + ": " + why;
    // Filled apart from gApi, so a library lacking a function leaves the earlier table in force
    // and can be closed without gApi pointing into it.
    TPondialApi api{};
    std::string missing;
    Resolve(library, "EntryIsActive", api.EntryIsActive, missing);
    Resolve(library, "EntryIsPresent", api.EntryIsPresent, missing);
    Resolve(library, "CreatePPPoEEntry", api.CreatePPPoEEntry, missing);
    Resolve(library, "DialUpRas", api.DialUpRas, missing);
    Resolve(library, "GetActiveEntryHandle", api.GetActiveEntryHandle, missing);
    Resolve(library, "RasHangUpConnect", api.RasHangUpConnect, missing);
    if (!missing.empty()) {
        platform::CloseSharedLibrary(library);
        return "В библиотеке подключения к Интернету " + file + " нет функций: " + missing;
    }
    SetPondialApi(api);
    return {};
}

void SetPondialApi(const TPondialApi &api)
{
    gApi = api;
}

TPondialApi PondialApi()
{
    return gApi;
}

uint8_t EntryIsActive(const std::string &entry)
{
    return gApi.EntryIsActive(entry.c_str());
}

uint8_t EntryIsPresent(const std::string &entry)
{
    return gApi.EntryIsPresent(entry.c_str());
}

int32_t CreatePPPoEEntry(const std::string &entry, const std::string &user, const std::string &password)
{
    return gApi.CreatePPPoEEntry(entry.c_str(), user.c_str(), password.c_str());
}

int32_t DialUpRas(const std::string &entry, uint32_t &handle)
{
    // Cleared first, so the caller reads 0 when the library fails without writing a handle.
    handle = 0;
    return gApi.DialUpRas(entry.c_str(), &handle);
}

uint32_t GetActiveEntryHandle(const std::string &entry)
{
    return gApi.GetActiveEntryHandle(entry.c_str());
}

int32_t RasHangUpConnect(uint32_t handle)
{
    return gApi.RasHangUpConnect(handle);
}

namespace {
// One flag per thread: a poll on a monitor's thread does not mark the UI thread.
thread_local bool inMonitorPoll = false;
} // namespace

TLinkMonitorPoll::TLinkMonitorPoll()
{
    inMonitorPoll = true;
}

TLinkMonitorPoll::~TLinkMonitorPoll()
{
    // The flag is no counter: with nested objects, the inner one's end would clear it for the
    // outer, so a thread holds one at a time.
    inMonitorPoll = false;
}

bool InLinkMonitorPoll()
{
    return inMonitorPoll;
}
