// Test helpers for the tests of the shared block and of the service: bounded waits on a condition
// and on what a fake_host process printed.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/helper_process.h"

namespace qtest {

// Waits until `done` holds, for at most `boundMs`.
template <class Done>
bool Eventually(Done done, int boundMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True once the peer has printed `text`; the bound is for a loaded two-core machine under a sanitizer.
inline bool Says(const HelperProcess& peer, const std::string& text, int boundMs = 30000) {
    return Eventually([&] { return peer.Output().find(text) != std::string::npos; }, boundMs);
}

// How often `text` stands in the peer's output.
inline int CountOf(const HelperProcess& peer, const std::string& text) {
    const std::string out = peer.Output();
    int count = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
    return count;
}

}  // namespace qtest
