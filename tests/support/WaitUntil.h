#pragma once
// Waiting for an event the test cannot be told about: the condition is
// checked again and again until it holds. The time limit is a safety net
// against a hang, never a speed requirement.
#include <chrono>
#include <functional>

namespace testsupport {

// The limit a test gives a wait unless it has reason for another.
constexpr std::chrono::milliseconds kPatience{60000};

// Checks condition until it holds or timeout has passed, running step between
// two checks (by default a 10 ms sleep; a Qt test passes one that handles
// events). Returns the result of the last check.
bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kPatience,
               const std::function<void()> &step = {});

} // namespace testsupport
