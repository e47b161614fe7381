#pragma once
// What the account tests share: a receiver that collects the queries'
// results, and one account query run to its result.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/Account.h"
#include "platform/Http.h"
#include "tools/FakeAccountService.h"

namespace accounttest {

// One result handed over, and the thread that handed it over.
struct Delivery {
    TAccountResult result;
    std::thread::id thread;
};

// Stands in for the main window: results queue up as its event loop would
// hold them, and the receiving side sees every write made before the hand-over.
class ResultQueue {
public:
    void Receive(TAccountResult result)
    {
        std::lock_guard lock(mutex_);
        deliveries_.push_back({std::move(result), std::this_thread::get_id()});
        arrived_.notify_all();
    }

    // What a query hands its results to.
    TAccountDone Done()
    {
        return [this](TAccountResult result) { Receive(std::move(result)); };
    }

    // The next delivery; nullopt when none arrives within timeout (a hang, not a speed limit).
    std::optional<Delivery> Wait(std::chrono::milliseconds timeout = std::chrono::minutes(2))
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return !deliveries_.empty(); }))
            return std::nullopt;
        Delivery delivery = std::move(deliveries_.front());
        deliveries_.pop_front();
        return delivery;
    }

    std::size_t Pending()
    {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Delivery> deliveries_;
};

// One receiver for the whole test program, never destroyed: a worker's
// hand-over is its very last action and must never meet a receiver that is
// already gone.
inline ResultQueue &Receiver()
{
    static auto *receiver = new ResultQueue;
    return *receiver;
}

// The queries of the test program, as one client makes them.
inline TAccountQuery &Query()
{
    static TAccountQuery query;
    return query;
}

// Each query test starts with no server remembered.
template <typename Base = ::testing::Test>
class QueryTest : public Base {
protected:
    void SetUp() override { accounttest::Query() = TAccountQuery(); }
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
    param.Done = Receiver().Done();
    param.Bounds = bounds;
    return param;
}

// How a query ended, for comparing in tests.
inline std::string Ending(const std::optional<Delivery> &delivery)
{
    if (!delivery)
        return "no result";
    return delivery->result.Ready ? "ready" : "failed";
}

struct QueryOutcome {
    std::string ending; // as Ending gives it
    std::string answer;
    std::vector<int> asked; // servers, in the order they received requests
    int lastGoodServer = 0;
};

// Starts one query, waits for its result and notes what the window would see then.
inline QueryOutcome RunQuery(fake::FakeAccountService &service, const TAccessInetParam &param)
{
    service.Log().Clear();
    QueryOutcome outcome;
    if (!accounttest::Query().Start(param)) {
        outcome.ending = "refused";
        return outcome;
    }
    const std::optional<Delivery> delivery = Receiver().Wait();
    outcome.ending = Ending(delivery);
    if (delivery)
        outcome.answer = delivery->result.Answer;
    outcome.asked = service.ServersAsked();
    outcome.lastGoodServer = accounttest::Query().LastGoodServer();
    return outcome;
}

} // namespace accounttest
