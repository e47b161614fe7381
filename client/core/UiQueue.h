#pragma once
#include <functional>

// Where a worker hands a result back: Post may be called from any thread; the task runs later on the
// receiver's (UI) thread, or never when the receiver is gone.
class TUiQueue {
public:
    virtual void Post(std::function<void()> task) = 0;

protected:
    ~TUiQueue() = default;
};
