// Threads that stop on request: nothing is killed from outside, the body looks at its stop token.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/sync.h"

namespace plat {

class StopToken {
public:
    bool StopRequested() const { return stop_.load() != 0; }
    // Sleeps up to `timeoutMs`, ending early when a stop is requested; true when it was.
    bool WaitFor(int timeoutMs) const;
    // The stop request as a manual-reset event, for WaitAny beside other events.
    WaitTarget target() const { return WaitTarget{&stop_, false, true}; }

private:
    friend class Thread;
    mutable std::atomic<uint32_t> stop_{0};
};

class Thread {
public:
    using Body = std::function<void(const StopToken&)>;

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Requests a stop and joins: the body must honour its token.
    ~Thread();

    // Starts `body` on a new thread (`stackSize` 0: the default). An exception leaving the body
    // ends the thread quietly. False when the thread could not be started or one already runs.
    bool Start(Body body, std::size_t stackSize = 0);
    void RequestStop();
    // Waits up to `timeoutMs` for the body to return and joins the thread; true when joined (or
    // when no thread was started).
    bool Join(int timeoutMs);
    bool running() const;

private:
    struct State {
        Body body;
        StopToken token;
        std::atomic<uint32_t> done{0};
    };
    static void* Run(void* state);
    std::shared_ptr<State> state_;
    pthread_t thread_{};
    bool joinable_ = false;
};

}  // namespace plat
