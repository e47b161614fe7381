#include "client/core/Account.h"

#include <atomic>
#include <utility>

#include "client/core/Auxiliary.h"
#include "client/core/HttpInet.h"
#include "platform/Memory.h"

namespace {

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

// Everything a worker touches besides its own copy of the parameters lives
// here, kept alive by the worker itself: a detached worker may still run when
// its client is gone.
struct TAccountQuery::TShared {
    // True from a successful Start until the worker is about to hand over
    // its result.
    std::atomic<bool> running{false};
    std::atomic<int> lastGoodServer{-1};
};

TAccountQuery::TAccountQuery() : shared_(std::make_shared<TShared>()) {}

int TAccountQuery::LastGoodServer() const
{
    return shared_->lastGoodServer.load();
}

bool TAccountQuery::Start(const TAccessInetParam &param, TAccountThreadStarter starter)
{
    bool idle = false;
    if (!shared_->running.compare_exchange_strong(idle, true))
        return false;
    try {
        (starter ? starter : TWorkStarter(StartWorkerThread))([shared = shared_, copy = param] {
            TAccountResult result;
            shared->lastGoodServer.store(AskAccountServers(copy, shared->lastGoodServer.load(), result));
            // Idle again before the result is handed over, so that its
            // receiver may start the next query; the release orders every
            // write above before that next worker.
            shared->running.store(false);
            if (copy.Done)
                copy.Done(std::move(result));
        });
    } catch (const std::exception &) {
        // No worker: the caller still gets its result.
        shared_->running.store(false);
        if (param.Done)
            param.Done(TAccountResult{});
    }
    return true;
}

int AskAccountServers(const TAccessInetParam &param, int remembered, TAccountResult &result)
{
    int good = IsServerNumber(remembered) ? remembered : -1;
    int failedServer = -1;
    if (good != -1) {
        result.Answer = Ask(param, good);
        if (result.Answer.empty()) {
            failedServer = good;
            good = -1;
        }
    }
    if (good == -1) {
        for (int n = 1; IsServerNumber(n); ++n) {
            if (n == failedServer)
                continue;
            result.Answer = Ask(param, n);
            if (!result.Answer.empty()) {
                good = n;
                break;
            }
        }
    }
    result.Ready = good != -1;
    return good;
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
