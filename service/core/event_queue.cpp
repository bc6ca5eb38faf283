/*
 * A locked queue whose events are taken out as a whole batch and can be returned to the front.
 */
#include "service/core/event_queue.h"

uint32_t ServiceEventQueue::Post(std::unique_ptr<CZTEvent> event) {
    if (!event) return 0;
    CSLockGuard guard(lock_);
    events_.push_back(std::move(event));
    return 1;
}

ServiceEventQueue::Events ServiceEventQueue::TakeAll() {
    CSLockGuard guard(lock_);
    return std::exchange(events_, {});
}

void ServiceEventQueue::PutBack(Events events) {
    if (events.empty()) return;
    CSLockGuard guard(lock_);
    // Events posted since the batch was taken go behind it, which keeps the posting order.
    for (auto& event : events_) events.push_back(std::move(event));
    events_ = std::move(events);
}

void ServiceEventQueue::Drop() {
    // The events are destroyed here, after TakeAll has released the lock.
    Events dropped = TakeAll();
}

bool ServiceEventQueue::Empty() {
    CSLockGuard guard(lock_);
    return events_.empty();
}
