#include "client/ui/WindowEvents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Both lasting ways into one window: its messages and its task queue.
// Forgets its window when the window goes.
class TLastingWindow final : public TMessageTarget, public TUiQueue {
public:
    explicit TLastingWindow(QObject *window) : window_(window) {}

    void PostMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        if (window_)
            PostWindowMessage(window_, message, wParam, lParam);
    }

    // A task queued for the window is dropped with it if it goes first.
    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex_);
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

TLastingWindow *Lasting(QObject *window)
{
    // Never freed: the program deletes its windows before it ends while
    // monitors and account workers may still run.
    static auto *const handles = new std::vector<std::unique_ptr<TLastingWindow>>;
    static auto *const byWindow = new std::map<QObject *, TLastingWindow *>;
    if (auto found = byWindow->find(window); found != byWindow->end())
        return found->second;
    TLastingWindow *handle = handles->emplace_back(std::make_unique<TLastingWindow>(window)).get();
    byWindow->emplace(window, handle);
    QObject::connect(window, &QObject::destroyed, [window, handle] {
        handle->Forget();
        byWindow->erase(window);
    });
    return handle;
}

} // namespace

void PostWindowMessage(QObject *window, unsigned message, intptr_t wParam, intptr_t lParam)
{
    QCoreApplication::postEvent(window, new TWindowMessageEvent(message, wParam, lParam));
}

HWND LastingHandle(QObject *window)
{
    return Lasting(window);
}

TUiQueue *LastingQueue(QObject *window)
{
    return Lasting(window);
}
