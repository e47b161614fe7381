#pragma once
// The client's binding of the dial-up library libpondial.so.
#include <chrono>
#include <cstdint>
#include <string>

// How often a link monitor asks whether its connection is still there.
constexpr std::chrono::milliseconds kLinkPollInterval{10000};

// The six operations of the dial-up library, as bound by name.
struct TPondialApi {
    uint8_t (*EntryIsActive)(const char *entry);
    uint8_t (*EntryIsPresent)(const char *entry);
    int32_t (*CreatePPPoEEntry)(const char *entry, const char *user, const char *password);
    int32_t (*DialUpRas)(const char *entry, uint32_t *handle);
    uint32_t (*GetActiveEntryHandle)(const char *entry);
    int32_t (*RasHangUpConnect)(uint32_t handle);
};

// Binds installDir + "libpondial.so". Returns an empty text when the library
// and all six operations were found; otherwise the error to show the user
// (the program must not start then).
std::string BindPondial(const std::string &installDir);
// The same for a library file of the caller's choice.
std::string BindPondialFile(const std::string &file);
// Uses these operations from now on (for tests with a library of their own).
// Call it before any monitor starts.
void SetPondialApi(const TPondialApi &api);
// The operations in use (for tests that watch the calls of the bound library).
TPondialApi PondialApi();

// The bound operations. Before a successful binding every operation fails as
// if no connection service were running (flags 0, handle 0, result 711).
uint8_t EntryIsActive(const std::string &entry);
uint8_t EntryIsPresent(const std::string &entry);
int32_t CreatePPPoEEntry(const std::string &entry, const std::string &user, const std::string &password);
int32_t DialUpRas(const std::string &entry, uint32_t &handle);
uint32_t GetActiveEntryHandle(const std::string &entry);
int32_t RasHangUpConnect(uint32_t handle);

// Marks the calls of a link monitor's poll on the thread that makes them, so
// that a journal of library calls can tell the polls from the other calls.
class TLinkMonitorPoll {
public:
    TLinkMonitorPoll();
    ~TLinkMonitorPoll();
    TLinkMonitorPoll(const TLinkMonitorPoll &) = delete;
    TLinkMonitorPoll &operator=(const TLinkMonitorPoll &) = delete;
};
// True on a thread while a link monitor's poll runs on it.
bool InLinkMonitorPoll();
