#pragma once
// The client's fixed waits and its two seams, in one record. The program runs
// with the defaults; a test changes them only for the life of a
// TScopedClientParams, so no test can leak a setting into the next.
#include <chrono>
#include <functional>
#include <string>

#include "client/core/TrayPresence.h"

// From client/MessageBoxes.h, which the logic beneath the windows does not see.
struct TMessageBoxRequest;
enum class TMsgResult;

// Starts an account worker; see TClientParams::AccountThreadStarter.
using TAccountThreadStarter = void (*)(std::function<void()> work);
// Answers a message box instead of showing it.
using TMessageBoxHandler = std::function<TMsgResult(const TMessageBoxRequest &)>;

constexpr std::chrono::milliseconds kRefreshHour{3600000};
constexpr std::chrono::milliseconds kDialErrorPause{3000};
constexpr std::chrono::milliseconds kAccountDataWait{90000};
constexpr std::chrono::milliseconds kAccountAttemptDeadline{std::chrono::minutes(5)};
constexpr std::chrono::milliseconds kLinkPollInterval{10000};
constexpr std::chrono::milliseconds kNewsProgramGrace{5000};
constexpr std::chrono::milliseconds kWakeRefreshSpacing{60000};
constexpr std::chrono::milliseconds kBalloonTime{10000};
constexpr std::chrono::milliseconds kTrayWatchInterval{2000};

// The news window's program, beside the client.
constexpr const char *kNewsProgramName = "balvix-news";

struct TClientParams {
    // One hour of the refresh period (Timer1 ticks once an hour).
    std::chrono::milliseconds RefreshHour = kRefreshHour;
    // The UI thread's sleep after a dial-up error report.
    std::chrono::milliseconds DialErrorPause = kDialErrorPause;
    // Longest wait for data from one account server.
    std::chrono::milliseconds AccountDataWait = kAccountDataWait;
    // Longest time one account server may take for its whole answer, so that
    // a server trickling bytes cannot keep the refresh busy for ever.
    std::chrono::milliseconds AccountAttemptDeadline = kAccountAttemptDeadline;
    // How often a link monitor started from now on asks whether the
    // connection is still there.
    std::chrono::milliseconds LinkPollInterval = kLinkPollInterval;
    // How long a client that ends gives its news program to close its window
    // before ending it.
    std::chrono::milliseconds NewsProgramGrace = kNewsProgramGrace;
    // The news window's program; empty: ExeDir() + kNewsProgramName.
    std::string NewsProgram;
    // Least time between two refreshes asked for by a resume from suspend or
    // a regained connection.
    std::chrono::milliseconds WakeRefreshSpacing = kWakeRefreshSpacing;
    // How long a balloon message stays up before the program takes it down.
    std::chrono::milliseconds BalloonTime = kBalloonTime;
    // While no tray host is there, how often the program looks for one.
    std::chrono::milliseconds TrayWatchInterval = kTrayWatchInterval;
    // Empty: the desktop's own tray host is looked for.
    TTrayHostProbe TrayHostProbe;
    // How account workers start; nullptr: on a new detached thread.
    TAccountThreadStarter AccountThreadStarter = nullptr;
    // Empty: message boxes are shown on the screen.
    TMessageBoxHandler MessageBoxHandler;
};

// The parameters in force, as a copy: account workers read them on their own
// threads.
TClientParams ClientParams();

// Changes the parameters in force for its own lifetime (tests only).
class TScopedClientParams {
public:
    explicit TScopedClientParams(const std::function<void(TClientParams &)> &change);
    ~TScopedClientParams();
    TScopedClientParams(const TScopedClientParams &) = delete;
    TScopedClientParams &operator=(const TScopedClientParams &) = delete;

private:
    TClientParams before_;
};
