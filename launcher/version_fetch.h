// The version check's one HTTP POST, run on a worker thread so the splash keeps drawing and can be
// closed meanwhile. The whole exchange has one deadline: a peer that stalls, or one that trickles
// bytes slowly, ends in a time-out no later than the deadline plus the transfer's stop delay (about
// 100 ms).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/thread.h"

inline constexpr uint32_t kVersionCheckTimeoutMs = 3000;

struct VersionFetchResult {
    bool transferred = false;  // a whole reply arrived (its status is not looked at)
    bool tooLarge = false;     // a reply arrived whose body is larger than any version reply
    std::string body;
    std::string errorText;     // why nothing arrived
};

class VersionFetch {
public:
    VersionFetch() = default;
    ~VersionFetch();  // stops a transfer still running and waits for its thread
    VersionFetch(const VersionFetch&) = delete;
    VersionFetch& operator=(const VersionFetch&) = delete;

    // Starts the POST of `body` to `url`; false when the thread could not start (then Done() holds
    // with a failed result).
    bool Start(const std::string& url, const std::string& body, uint32_t timeoutMs);
    // Ends a transfer that is still running as timed out; returns at once.
    void Expire();
    bool Done() const;
    // Waits up to `timeoutMs` for the end of the transfer.
    bool WaitDone(int timeoutMs) const;
    // Waits up to `timeoutMs`, then expires the transfer and waits for it to notice; Done() after.
    bool WaitWithDeadline(int timeoutMs);
    // The outcome: a time-out while the transfer has not ended.
    VersionFetchResult Result() const;

private:
    void Finish(VersionFetchResult result);

    mutable std::mutex mutex_;
    mutable std::condition_variable doneChanged_;
    bool done_ = false;
    bool expired_ = false;
    VersionFetchResult result_;
    // Last: destroyed first, so its thread has ended before the state it writes goes.
    plat::Thread worker_;
};
