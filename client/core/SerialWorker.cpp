/*
 * Runs queued jobs in order on one thread, with a single mutex guarding the queue, the running
 * count and the stop flag. The thread holds its own reference to that state and never touches the
 * worker object, so the destructor can set the flag and leave without joining.
 */
#include "client/core/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Shared with the thread, which may outlive the worker by a running call.
struct TSerialWorker::TShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool stop = false;
};

TSerialWorker::TSerialWorker(TUiQueue &replies) : replies_(replies), shared_(std::make_shared<TShared>())
{
    StartWorkerThread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop)
                return;
            std::function<void()> job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            ++shared->running;
            // Unlocked during the call, so that queueing, counting and destruction do not wait for
            // a slow job.
            lock.unlock();
            job();
            // Frees what the job captured before the mutex is taken again: a captured destructor
            // that called Pending would otherwise deadlock.
            job = nullptr;
            lock.lock();
            --shared->running;
        }
    });
}

TSerialWorker::~TSerialWorker()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->jobs.clear();
    shared_->wake.notify_all();
}

int TSerialWorker::Pending() const
{
    std::lock_guard lock(shared_->mutex);
    return int(shared_->jobs.size()) + shared_->running;
}

void TSerialWorker::Queue(std::function<void()> job)
{
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    shared_->wake.notify_one();
}
