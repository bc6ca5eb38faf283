// The end of a process as an event that WaitAny can wait for beside others. A futex wait cannot
// watch a pidfd, so a thread of the watch sleeps in poll on the pidfd (and on a wake-up descriptor
// for the stop) and sets the event the moment the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/process.h"
#include "platform/sync.h"

namespace plat {

class ExitWatch {
public:
    // Watches the process of `process` through a pidfd of its own. A watch of no process, or of one
    // that has ended already, is set at once. When no thread can be had the event is never set, and
    // running() says so: the owner then looks at the process itself.
    explicit ExitWatch(const Process& process);
    ~ExitWatch();  // wakes the thread and joins it
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    // Manual reset, set once the process has ended.
    WaitTarget target() { return WaitTarget{&ended_, false, true, &sleepers_}; }
    bool ended() const { return ended_.load() != 0; }
    bool running() const { return thread_.joinable(); }

private:
    void Run();

    int pidfd_ = -1;
    int wake_ = -1;
    std::atomic<uint32_t> ended_{0};
    std::atomic<uint32_t> sleepers_{0};
    std::thread thread_;
};

}  // namespace plat
