#pragma once
// How work that may wait leaves the UI thread and how its result comes back.
#include <functional>

// Starts work on a thread of its own that nobody waits for: the one way every
// worker of the client starts. Tests hand their own starter where a unit
// takes one.
using TWorkStarter = std::function<void(std::function<void()> work)>;
void StartWorkerThread(std::function<void()> work);

// Where a worker hands a result back: Post may be called from any thread; the task runs later on the
// receiver's (UI) thread, or never when the receiver is gone.
class TUiQueue {
public:
    virtual void Post(std::function<void()> task) = 0;

protected:
    ~TUiQueue() = default;
};
