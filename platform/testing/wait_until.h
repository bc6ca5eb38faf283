// Waiting in a test for something another process or thread does that no event announces (a file
// written, a line printed): the condition is looked at every few milliseconds, up to a bound.
#pragma once

#include <chrono>
#include <thread>

namespace qtest {

// True as soon as `condition()` holds; false when it still does not after `timeoutMs`.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qtest
