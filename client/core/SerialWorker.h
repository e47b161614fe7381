#pragma once
// A thread of its own on which calls that may wait run, one after another in
// the order they were asked for; each result comes back to the UI thread
// through the window's queue.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "client/core/UiQueue.h"

class TSerialWorker {
public:
    // replies must stay valid for the rest of the process (a lasting queue):
    // a call still running when the program ends answers into it.
    explicit TSerialWorker(TUiQueue &replies);
    // Does not wait: a call under way ends when it returns and answers into
    // the lasting queue; calls not yet started never run.
    ~TSerialWorker();
    TSerialWorker(const TSerialWorker &) = delete;
    TSerialWorker &operator=(const TSerialWorker &) = delete;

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
