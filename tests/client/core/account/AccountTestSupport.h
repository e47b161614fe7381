#pragma once
// What the account tests share: a window that collects posted messages, and
// one account query run to its completion message.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/Account.h"
#include "client/core/ClientParams.h"
#include "platform/Http.h"
#include "tools/FakeAccountService.h"

namespace accounttest {

// Stands in for the main window: messages queue up as the event loop would
// hold them, and the receiving side sees every write made before the post.
class MessageQueue : public TMessageTarget {
public:
    void PostMessage(unsigned message, intptr_t, intptr_t) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        posted_.notify_all();
    }

    // The next message; nullopt when none arrives within timeout (a hang, not a speed limit).
    std::optional<unsigned> Wait(std::chrono::milliseconds timeout = std::chrono::minutes(2))
    {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [&] { return !messages_.empty(); }))
            return std::nullopt;
        const unsigned message = messages_.front();
        messages_.pop_front();
        return message;
    }

    std::size_t Pending()
    {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<unsigned> messages_;
};

// One window for the whole test program, never destroyed: a worker's post is
// its very last action and must never meet a window that is already gone.
inline MessageQueue &Window()
{
    static auto *window = new MessageQueue;
    return *window;
}

// Each query test starts with no server remembered and a short data wait.
template <typename Base = ::testing::Test>
class QueryTest : public Base {
protected:
    void SetUp() override
    {
        LastGoodServer = -1;
        shortWait_.emplace([](TClientParams &p) { p.AccountDataWait = std::chrono::milliseconds(300); });
    }
    void TearDown() override { shortWait_.reset(); }

private:
    std::optional<TScopedClientParams> shortWait_;
};

inline TAccessInetParam ParamFor(const fake::FakeAccountService &service, bool hashPassword = false)
{
    TAccessInetParam param;
    for (int n = 1; n <= fake::kAccountServers; ++n)
        param.Servers[n] = service.Address(n);
    param.Page = "stat.php";
    param.Login = "abonent";
    param.Password = "Pa55word";
    param.HashPassword = hashPassword;
    param.Window = &Window();
    return param;
}

struct QueryOutcome {
    std::optional<unsigned> message;
    std::string answer;
    std::vector<int> asked; // servers, in the order they received requests
    int lastGoodServer = 0;
};

// Starts one query, waits for its completion message and reads what the
// window would read then.
inline QueryOutcome RunQuery(fake::FakeAccountService &service, const TAccessInetParam &param)
{
    service.Log().Clear();
    QueryOutcome outcome;
    if (!StartAccountQuery(param))
        return outcome;
    outcome.message = Window().Wait();
    outcome.answer = AccountAnswer;
    outcome.asked = service.ServersAsked();
    outcome.lastGoodServer = LastGoodServer;
    return outcome;
}

inline std::string MessageName(std::optional<unsigned> message)
{
    if (!message)
        return "no message";
    if (*message == WM_ACCOUNTREADY)
        return "WM_ACCOUNTREADY";
    if (*message == WM_ACCOUNTFAILED)
        return "WM_ACCOUNTFAILED";
    return "message " + std::to_string(*message);
}

} // namespace accounttest
