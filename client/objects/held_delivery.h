// How a room, channel or session object hands its notifications to the window the host registered
// for it: posted at once while a window is registered; held in arrival order while the object waits
// for the host to register one (after it was announced) or when the notification must not be lost;
// dropped otherwise. The queued events reach the window at registration, before any later one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "serial/event.h"

class ObjectHost;

class HeldDelivery {
public:
    explicit HeldDelivery(ObjectHost& host) : host_(host) {}
    HeldDelivery(const HeldDelivery&) = delete;
    HeldDelivery& operator=(const HeldDelivery&) = delete;

    // The object's lock: it guards the delivery state and whatever else of the object both the
    // event thread and the host's threads touch. Recursive, so delivery may run while it is held.
    // Taken before the client object's locks, never after them.
    std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock(mutex_); }

    // Takes the event: posts it to the registered window, else queues it when `force` is set or
    // the object waits, else drops it. 0 only when it was dropped.
    int PostOrQueue(std::unique_ptr<CZTEvent> event, bool force);
    // A copy of a received event (its fields and its header words) through PostOrQueue without
    // force; 0, and no copy made, when no window is registered and the object does not wait.
    int PostCopy(const CZTEvent& event);

    // Sets the window, posts the queue to it in arrival order and stops waiting.
    void Register(uint32_t window, uint32_t message);
    // Forgets the window; the waiting state and the queue stay.
    void Forget();

    bool registered() const;
    bool waiting() const;
    void SetWaiting(bool waiting);
    // The tick count at which the object last began or restarted its wait for the host.
    uint32_t waitStart() const;
    void StampWaitStart();
    // Whether the object has waited for a window longer than `limitMs`.
    bool WaitExpired(uint32_t limitMs) const;
    std::size_t queued() const;

private:
    void Post(const CZTEvent& event);

    ObjectHost& host_;
    mutable std::recursive_mutex mutex_;
    uint32_t window_ = 0;
    uint32_t message_ = 0;
    bool waiting_ = false;
    uint32_t waitStart_ = 0;
    std::deque<std::unique_ptr<CZTEvent>> queue_;
};
