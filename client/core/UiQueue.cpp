/*
 * Runs each piece of work on a new, detached thread.
 */
#include "client/core/UiQueue.h"

#include <thread>
#include <utility>

void StartWorkerThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}
