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

// Each query test starts with no server remembered.
template <typename Base = ::testing::Test>
class QueryTest : public Base {
protected:
    void SetUp() override { LastGoodServer = -1; }
};

// The bounds of one attempt: the data wait, and the deadline of the whole attempt.
inline TAttemptBounds Bounds(std::chrono::milliseconds dataWait,
                             std::chrono::milliseconds deadline = kDefaultAttemptDeadline)
{
    TAttemptBounds bounds;
    bounds.DataWait = dataWait;
    bounds.Deadline = deadline;
    return bounds;
}

// A query of the three servers of service, with a short data wait unless bounds say otherwise.
inline TAccessInetParam ParamFor(const fake::FakeAccountService &service, bool hashPassword = false,
                                 const TAttemptBounds &bounds = Bounds(std::chrono::milliseconds(300)))
{
    TAccessInetParam param;
    for (int n = 1; n <= fake::kAccountServers; ++n)
        param.Servers[n] = service.Address(n);
    param.Page = "stat.php";
    param.Login = "abonent";
    param.Password = "Pa55word";
    param.HashPassword = hashPassword;
    param.Window = &Window();
    param.Bounds = bounds;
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
