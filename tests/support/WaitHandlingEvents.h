#pragma once
// Waiting in a test with a Qt event loop: what the test waits for reaches it
// through events, so they are handled between two checks.
#include <chrono>
#include <functional>

#include "WaitUntil.h"

namespace testsupport {

// Checks condition until it holds or timeout has passed, handling the
// thread's events (objects' deleteLater included) and resting 2 ms between
// two checks. Returns the result of the last check.
bool WaitHandlingEvents(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kPatience);

} // namespace testsupport
