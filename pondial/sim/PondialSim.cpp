// The simulated dial-up library, for tests and the demo. Its entries, links
// and the results of dialling and creating live in the folder that
// PONDIAL_SIM_DIR names (see SimState.h for the state file), and every call
// is written to the call log there, without the password. Without the
// variable it behaves as if no connection service were running.
#include "pondial/PondialApi.h"

#include "pondial/DialCodes.h"
#include "pondial/sim/SimStore.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace pondial;
using namespace pondial::sim;

namespace {

std::string Text(const char *text)
{
    return text ? text : "";
}

// Runs one step of a call under the folder's lock. The step changes the
// state and says whether to store it; it may add a line to the call log.
// False when the folder is missing or unusable.
bool Locked(const std::function<bool(State &, std::vector<std::string> &logFields)> &step)
{
    auto folder = FolderFromEnvironment();
    if (!folder)
        return false;
    LockedFolder locked(*folder);
    State state;
    if (!locked.ok() || !locked.Read(state)) {
        if (locked.ok())
            locked.AppendLog(LogLine({"error", locked.error()}));
        return false;
    }
    std::vector<std::string> logFields;
    if (step(state, logFields) && !locked.Write(state))
        return false;
    if (!logFields.empty())
        locked.AppendLog(LogLine(logFields));
    return true;
}

std::string Result(int64_t value)
{
    return "-> " + std::to_string(value);
}

// A yes/no question about the entry, logged with its answer.
uint8_t Flag(const char *operation, const char *entry,
             const std::function<bool(const State &, const std::string &)> &question)
{
    uint8_t result = 0;
    Locked([&](State &state, std::vector<std::string> &log) {
        result = question(state, Text(entry)) ? 1 : 0;
        log = {operation, Text(entry), Result(result)};
        return false;
    });
    return result;
}

void Pause(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

extern "C" {

uint8_t EntryIsActive(const char *entry)
{
    return Flag("EntryIsActive", entry,
                [](const State &state, const std::string &name) { return state.FindLink(name) != nullptr; });
}

uint8_t EntryIsPresent(const char *entry)
{
    return Flag("EntryIsPresent", entry,
                [](const State &state, const std::string &name) { return state.FindEntry(name) != nullptr; });
}

int32_t CreatePPPoEEntry(const char *entry, const char *user, const char *password)
{
    Outcome outcome;
    if (!Locked([&](State &state, std::vector<std::string> &) {
            outcome = state.TakeCreate();
            return true;
        }))
        return kErrServiceMissing;
    Pause(outcome.delayMs);
    if (!Locked([&](State &state, std::vector<std::string> &log) {
            log = {"CreatePPPoEEntry", Text(entry), Text(user), Result(outcome.code)};
            if (outcome.code != kDialOk)
                return false;
            // A re-created entry loses its connection, as with NetworkManager.
            state.RemoveEntry(Text(entry));
            state.PutEntry({Text(entry), Text(user), PasswordDigest(Text(password))});
            return true;
        }))
        return kErrServiceMissing;
    return outcome.code;
}

int32_t DialUpRas(const char *entry, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    Outcome outcome;
    bool present = false;
    if (!Locked([&](State &state, std::vector<std::string> &log) {
            present = state.FindEntry(Text(entry)) != nullptr;
            if (!present) {
                log = {"DialUpRas", Text(entry), Result(kErrNoSuchEntry) + " handle 0"};
                return false;
            }
            outcome = state.TakeDial();
            return true;
        }))
        return kErrServiceMissing;
    if (!present)
        return kErrNoSuchEntry;
    Pause(outcome.delayMs);
    uint32_t up = 0;
    int32_t code = outcome.code;
    if (!Locked([&](State &state, std::vector<std::string> &log) {
            if (code == kDialOk && !state.FindEntry(Text(entry)))
                code = kErrNoSuchEntry; // removed while dialling
            if (code == kDialOk)
                up = state.BringUp(Text(entry));
            log = {"DialUpRas", Text(entry), Result(code) + " handle " + std::to_string(up)};
            return code == kDialOk;
        }))
        return kErrServiceMissing;
    if (handle)
        *handle = up;
    return code;
}

uint32_t GetActiveEntryHandle(const char *entry)
{
    uint32_t result = 0;
    Locked([&](State &state, std::vector<std::string> &log) {
        const Link *link = state.FindLink(Text(entry));
        result = link ? link->handle : 0;
        log = {"GetActiveEntryHandle", Text(entry), Result(result)};
        return false;
    });
    return result;
}

int32_t RasHangUpConnect(uint32_t handle)
{
    int32_t result = kErrServiceMissing;
    Locked([&](State &state, std::vector<std::string> &log) {
        bool ended = state.HangUp(handle);
        result = ended ? kDialOk : kErrInvalidHandle;
        log = {"RasHangUpConnect", std::to_string(handle), Result(result)};
        return ended;
    });
    return result;
}

} // extern "C"
