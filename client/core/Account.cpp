#include "client/core/Account.h"

#include <atomic>
#include <thread>

#include "client/core/Auxiliary.h"
#include "client/core/HttpInet.h"
#include "platform/Memory.h"

// Allocated once and never freed: a detached worker may still write it while
// static destruction runs at the end of the process.
std::string &AccountAnswer = *new std::string;
int LastGoodServer = -1;

namespace {

// Everything a worker touches besides the two above is
// trivially destructible for the same reason.
// True from a successful StartAccountQuery until the worker is about to post.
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
    AccountAnswer.clear();
    try {
        (starter ? starter : StartDetachedThread)([copy = param] { AccountQueryThread(copy); });
    } catch (const std::exception &) {
        // No worker: the window still gets its completion message.
        queryRunning.store(false);
        if (param.Window)
            param.Window->PostMessage(WM_ACCOUNTFAILED);
    }
    return true;
}

uint32_t AccountQueryThread(TAccessInetParam param)
{
    int failedServer = -1;
    if (!IsServerNumber(LastGoodServer))
        LastGoodServer = -1;
    if (LastGoodServer != -1) {
        AccountAnswer = Ask(param, LastGoodServer);
        if (AccountAnswer.empty()) {
            failedServer = LastGoodServer;
            LastGoodServer = -1;
        }
    }
    if (LastGoodServer == -1) {
        for (int n = 1; IsServerNumber(n); ++n) {
            if (n == failedServer)
                continue;
            AccountAnswer = Ask(param, n);
            if (!AccountAnswer.empty()) {
                LastGoodServer = n;
                break;
            }
        }
    }
    // Idle again before the post, so that the window may start the next query
    // while it handles this one's message; the release orders every write above
    // before that next worker.
    const unsigned message = LastGoodServer == -1 ? WM_ACCOUNTFAILED : WM_ACCOUNTREADY;
    queryRunning.store(false);
    if (param.Window)
        param.Window->PostMessage(message);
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
