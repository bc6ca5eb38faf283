/*
 * Encodes events and hands the frames to the host's window, or holds the events until there is
 * one. PostOrQueue chooses by window_ and waiting_, PostCopy feeds it duplicates of events the
 * caller keeps, and Register empties the queue. Each public call that reads or changes this state
 * takes the recursive lock, so they can nest.
 */
#include "client/objects/held_delivery.h"

#include "client/objects/object_host.h"
#include "platform/clock.h"
#include "serial/events/event_factory.h"
#include "serial/simple_stream.h"

void HeldDelivery::Post(const CZTEvent& event) {
    CZTSimpleStream stream;
    if (event.Encode(stream) != 1) return;
    const uint8_t* frame = stream.GetFrame();
    if (!frame) return;
    // A post that fails leaves its copy with the client's list of handed-out blocks.
    host_.PostToWindow(window_, message_, event.code, frame, stream.GetFrameSize());
}

int HeldDelivery::PostOrQueue(std::unique_ptr<CZTEvent> event, bool force) {
    if (!event) return 0;
    const auto hold = Hold();
    if (window_ != 0) {
        Post(*event);
        return 1;
    }
    if (!force && !waiting_) return 0;
    try {
        queue_.push_back(std::move(event));
    } catch (...) {
        // Running out of memory for the queue counts as a drop.
        return 0;
    }
    return 1;
}

int HeldDelivery::PostCopy(const CZTEvent& event) {
    {
        // Only spares a needless copy; the lock is let go afterwards, so PostOrQueue tests the
        // state again.
        const auto hold = Hold();
        if (window_ == 0 && !waiting_) return 0;
    }
    std::unique_ptr<CZTEvent> copy = CreateEventByCode(EventCode(event.code));
    if (!copy) return 0;
    *copy = event;
    // The words that never travel.
    copy->code = event.code;
    copy->handled = event.handled;
    copy->propagate = event.propagate;
    copy->argument = event.argument;
    copy->callerValue = event.callerValue;
    copy->reserved = event.reserved;
    return PostOrQueue(std::move(copy), false);
}

void HeldDelivery::Register(uint32_t window, uint32_t message) {
    const auto hold = Hold();
    window_ = window;
    message_ = message;
    // Registering window 0 posts nothing and keeps the queue, yet still ends the wait.
    if (window_ != 0) {
        // The lock is held through the loop, so no event from another thread can overtake the
        // queued ones.
        while (!queue_.empty()) {
            const std::unique_ptr<CZTEvent> front = std::move(queue_.front());
            queue_.pop_front();
            Post(*front);
        }
    }
    waiting_ = false;
}

void HeldDelivery::Forget() {
    const auto hold = Hold();
    window_ = 0;
    message_ = 0;
}

bool HeldDelivery::registered() const {
    const auto hold = Hold();
    return window_ != 0;
}

bool HeldDelivery::waiting() const {
    const auto hold = Hold();
    return waiting_;
}

void HeldDelivery::SetWaiting(bool waiting) {
    const auto hold = Hold();
    waiting_ = waiting;
}

uint32_t HeldDelivery::waitStart() const {
    const auto hold = Hold();
    return waitStart_;
}

void HeldDelivery::StampWaitStart() {
    const auto hold = Hold();
    waitStart_ = plat::GetTickCount();
}

bool HeldDelivery::WaitExpired(uint32_t limitMs) const {
    const auto hold = Hold();
    // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFF00 to 0x100 is 0x200, or
    // 512 ms.
    return waiting_ && window_ == 0 && uint32_t(plat::GetTickCount() - waitStart_) > limitMs;
}

std::size_t HeldDelivery::queued() const {
    const auto hold = Hold();
    return queue_.size();
}
