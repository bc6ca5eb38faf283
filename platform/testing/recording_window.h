// A host window for tests that records what was posted to it, in order.
#pragma once

#include <cstddef>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/host_window.h"

namespace qtest {

class RecordingWindow {
public:
    // `release` frees what an lParam owns (for example a heap copy of an event); it runs for every
    // recorded message and every message still queued when the recorder ends.
    using Release = std::function<void(intptr_t lParam)>;

    explicit RecordingWindow(Release release = {})
        : release_(std::move(release)), window_([this](const plat::HostMessage& m) { Free(m); }) {}
    ~RecordingWindow() {
        for (const plat::HostMessage& m : messages_) Free(m);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    plat::HostWindowHandle handle() const { return window_.handle(); }

    // Pumps until `count` messages have been recorded in all, or `timeoutMs` has passed; true when
    // the count was reached.
    bool WaitFor(std::size_t count, uint32_t timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (messages_.size() < count) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            window_.Pump(static_cast<uint32_t>(left) + 1, [this](const plat::HostMessage& m) { messages_.push_back(m); });
        }
        return true;
    }

    const std::vector<plat::HostMessage>& messages() const { return messages_; }

private:
    void Free(const plat::HostMessage& m) {
        if (release_) release_(m.lParam);
    }

    Release release_;
    std::vector<plat::HostMessage> messages_;
    plat::HostWindow window_;  // last member: destroyed first, while release_ still exists
};

}  // namespace qtest
