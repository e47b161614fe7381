/*
 * Polls a condition against a steady clock, which changes of the system time do not move, and
 * checks once more at the deadline because the condition may just have come true.
 */
#include "WaitUntil.h"

#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout,
               const std::function<void()> &step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        if (step)
            step();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport
