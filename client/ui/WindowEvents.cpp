#include "client/ui/WindowEvents.h"

#include <QCoreApplication>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Forgets its window when the window goes.
class TLastingHandle final : public TMessageTarget {
public:
    explicit TLastingHandle(QObject *window) : window_(window) {}

    void PostMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        if (window_)
            PostWindowMessage(window_, message, wParam, lParam);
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

void PostWindowMessage(QObject *window, unsigned message, intptr_t wParam, intptr_t lParam)
{
    QCoreApplication::postEvent(window, new TWindowMessageEvent(message, wParam, lParam));
}

HWND LastingHandle(QObject *window)
{
    // Never freed: the program deletes its windows before it ends while
    // monitors may still run.
    static auto *const handles = new std::vector<std::unique_ptr<TLastingHandle>>;
    static auto *const byWindow = new std::map<QObject *, TLastingHandle *>;
    if (auto found = byWindow->find(window); found != byWindow->end())
        return found->second;
    TLastingHandle *handle = handles->emplace_back(std::make_unique<TLastingHandle>(window)).get();
    byWindow->emplace(window, handle);
    QObject::connect(window, &QObject::destroyed, [window, handle] {
        handle->Forget();
        byWindow->erase(window);
    });
    return handle;
}
