/*
 * Answers dial-up calls from one mutex-guarded script that also holds the call log. A test sets
 * the script, the bound functions log themselves and then answer from it, and the test reads a
 * copy back.
 */
#include "FakeDialUpLibrary.h"

#include <condition_variable>
#include <mutex>

#include "client/core/Pondial.h"

namespace dialupfake {

namespace {

FakeLibrary gLibrary;
std::mutex gLibraryMutex;
std::condition_variable gDialReleased;

// Monitor polls are skipped because their number depends on timing and would upset the exact call
// lists tests compare. The lock ends here, so callers can then lock again through LibraryNow.
void Note(const std::string &call)
{
    if (InLinkMonitorPoll())
        return;
    std::lock_guard lock(gLibraryMutex);
    gLibrary.calls.push_back(call);
}
} // namespace

FakeLibrary LibraryNow()
{
    std::lock_guard lock(gLibraryMutex);
    return gLibrary;
}
// Replaces the log too, and wakes no waiting dial; only ReleaseDial notifies.
void SetLibrary(const FakeLibrary &library)
{
    std::lock_guard lock(gLibraryMutex);
    gLibrary = library;
}
void ReleaseDial()
{
    std::lock_guard lock(gLibraryMutex);
    gLibrary.dialHeld = false;
    gDialReleased.notify_all();
}

uint8_t FakeEntryIsActive(const char *entry)
{
    Note(std::string("EntryIsActive ") + entry);
    return LibraryNow().active ? 1 : 0;
}
uint8_t FakeEntryIsPresent(const char *entry)
{
    Note(std::string("EntryIsPresent ") + entry);
    return LibraryNow().present ? 1 : 0;
}
int32_t FakeCreatePPPoEEntry(const char *entry, const char *user, const char *password)
{
    Note(std::string("CreatePPPoEEntry ") + entry + " " + user + " " + password);
    return LibraryNow().create;
}
int32_t FakeDialUpRas(const char *entry, uint32_t *handle)
{
    Note(std::string("DialUpRas ") + entry);
    std::unique_lock lock(gLibraryMutex);
    // Waiting gives up the mutex, so LibraryNow and ReleaseDial still work during a held dial. A
    // release that came earlier is seen at once.
    gDialReleased.wait(lock, [] { return !gLibrary.dialHeld; });
    *handle = gLibrary.dial == 0 ? 7 : 0;
    return gLibrary.dial;
}
uint32_t FakeGetActiveEntryHandle(const char *entry)
{
    Note(std::string("GetActiveEntryHandle ") + entry);
    // A scripted 0 makes the link look dropped.
    return LibraryNow().handle;
}
int32_t FakeRasHangUpConnect(uint32_t handle)
{
    Note("RasHangUpConnect " + std::to_string(handle));
    return 0;
}

FakeLibrary Library(bool active, bool present, int32_t create, int32_t dial)
{
    FakeLibrary library;
    library.active = active;
    library.present = present;
    library.create = create;
    library.dial = dial;
    return library;
}

void UseFakeLibrary()
{
    SetPondialApi({FakeEntryIsActive, FakeEntryIsPresent, FakeCreatePPPoEEntry, FakeDialUpRas, FakeGetActiveEntryHandle,
                   FakeRasHangUpConnect});
}

} // namespace dialupfake
