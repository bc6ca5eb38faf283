// The service's queue of events waiting for delivery, oldest first. Any thread may post; the service
// thread takes the whole queue at once for a flush and puts back what it could not deliver, so
// posting threads (connection workers, the relay) never wait while readers take their time.
#pragma once

#include <deque>
#include <memory>

#include "infra/locks.h"
#include "serial/event.h"

class ServiceEventQueue {
public:
    using Events = std::deque<std::unique_ptr<CZTEvent>>;

    // 1 when queued; 0 for null.
    uint32_t Post(std::unique_ptr<CZTEvent> event);
    Events TakeAll();
    // Returns events not delivered to the front, ahead of those posted meanwhile.
    void PutBack(Events events);
    void Drop();
    bool Empty();

private:
    CSLock lock_;
    Events events_;
};
