#include "client/control/LastingQueue.h"

#include <QMetaObject>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Forgets its window when the window goes.
class TLastingQueue final : public TUiQueue {
public:
    explicit TLastingQueue(QObject *window) : window_(window) {}

    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex_);
        // A task queued for a window that is deleted before it runs is
        // dropped with the window's other events.
        if (window_)
            QMetaObject::invokeMethod(window_, std::move(task), Qt::QueuedConnection);
    }

    void Forget()
    {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject *window_;
};

} // namespace

TUiQueue *LastingQueue(QObject *window)
{
    // Never freed: the program deletes its windows before it ends while
    // a worker may still answer.
    static auto *const queues = new std::vector<std::unique_ptr<TLastingQueue>>;
    static auto *const byWindow = new std::map<QObject *, TLastingQueue *>;
    if (auto found = byWindow->find(window); found != byWindow->end())
        return found->second;
    TLastingQueue *queue = queues->emplace_back(std::make_unique<TLastingQueue>(window)).get();
    byWindow->emplace(window, queue);
    QObject::connect(window, &QObject::destroyed, [window, queue] {
        queue->Forget();
        byWindow->erase(window);
    });
    return queue;
}
