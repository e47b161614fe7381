#include "WaitHandlingEvents.h"

#include <QCoreApplication>
#include <QEvent>

#include <thread>

namespace testsupport {

bool WaitHandlingEvents(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    return WaitUntil(condition, timeout, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents returns at once when nothing is pending: no busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

} // namespace testsupport
