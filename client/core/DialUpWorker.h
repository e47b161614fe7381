#pragma once
// The one thread on which the dial-up library is called. A dial on a dead
// line may take a minute and a half: no call of the library runs on the UI
// thread. Calls run one after another in the order they were asked for, and
// each result comes back to the UI thread through the window's queue.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "client/core/UiQueue.h"

class TDialUpWorker {
public:
    // replies must stay valid for the rest of the process (a lasting queue):
    // a call still running when the program ends answers into it.
    explicit TDialUpWorker(TUiQueue &replies);
    // Does not wait: a call under way ends when the library returns and
    // answers into the lasting queue; calls not yet started never run.
    ~TDialUpWorker();
    TDialUpWorker(const TDialUpWorker &) = delete;
    TDialUpWorker &operator=(const TDialUpWorker &) = delete;

    // Queues call for the worker; done gets its result on the UI thread.
    template <typename Call, typename Done>
    void Run(Call call, Done done)
    {
        using Result = std::invoke_result_t<Call>;
        Queue([call = std::move(call), done = std::move(done), replies = &replies_]() mutable {
            Result result = call();
            replies->Post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }

    // Calls queued or running.
    int Pending() const;

private:
    struct TShared;
    void Queue(std::function<void()> job);

    TUiQueue &replies_;
    std::shared_ptr<TShared> shared_;
};
