#include "client/core/Account.h"

#include <atomic>
#include <thread>
#include <utility>

#include "client/core/Auxiliary.h"
#include "client/core/HttpInet.h"
#include "platform/Memory.h"

int LastGoodServer = -1;

namespace {

// Everything a worker touches besides its own copy of the parameters is
// trivially destructible: a detached worker may still run while static
// destruction runs at the end of the process.
// True from a successful StartAccountQuery until the worker is about to hand
// over its result.
std::atomic<bool> queryRunning{false};

void StartDetachedThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

constexpr int kServerCount = static_cast<int>(decltype(TAccessInetParam::Servers)::size());

bool IsServerNumber(int n)
{
    return n >= 1 && n <= kServerCount;
}

std::string Ask(const TAccessInetParam &param, int server)
{
    return QueryAccountServer(param.Servers[server], param.Page, param.Login, param.Password, param.HashPassword,
                              param.Bounds);
}

} // namespace

bool StartAccountQuery(const TAccessInetParam &param, TAccountThreadStarter starter)
{
    bool idle = false;
    if (!queryRunning.compare_exchange_strong(idle, true))
        return false;
    try {
        (starter ? starter : StartDetachedThread)([copy = param] { AccountQueryThread(copy); });
    } catch (const std::exception &) {
        // No worker: the caller still gets its result.
        queryRunning.store(false);
        if (param.Done)
            param.Done(TAccountResult{});
    }
    return true;
}

uint32_t AccountQueryThread(TAccessInetParam param)
{
    TAccountResult result;
    int failedServer = -1;
    if (!IsServerNumber(LastGoodServer))
        LastGoodServer = -1;
    if (LastGoodServer != -1) {
        result.Answer = Ask(param, LastGoodServer);
        if (result.Answer.empty()) {
            failedServer = LastGoodServer;
            LastGoodServer = -1;
        }
    }
    if (LastGoodServer == -1) {
        for (int n = 1; IsServerNumber(n); ++n) {
            if (n == failedServer)
                continue;
            result.Answer = Ask(param, n);
            if (!result.Answer.empty()) {
                LastGoodServer = n;
                break;
            }
        }
    }
    result.Ready = LastGoodServer != -1;
    // Idle again before the result is handed over, so that its receiver may
    // start the next query; the release orders every write above before that
    // next worker.
    queryRunning.store(false);
    if (param.Done)
        param.Done(std::move(result));
    return 0;
}

void ReturnQueryMemory() noexcept
{
    platform::ReturnFreedMemory();
}

std::string QueryAccountServer(const std::string &server, const std::string &page, const std::string &login,
                               const std::string &password, bool hashPassword, const TAttemptBounds &bounds)
{
    std::vector<std::string> lines;
    try {
        if (!PostAccountRequest(server, page, login, password, hashPassword, lines, bounds))
            return {};
    } catch (const std::exception &) {
        return {}; // no memory or no socket: this attempt failed like a broken exchange
    }
    return JoinLines(lines);
}
