// Rebuilding a notification from its code and encoded frame, and handing it to a receiver with the
// value that travels with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "serial/event.h"

// Anything notifications are handed to. The event belongs to the caller for the call only.
class CZTEventReceiver {
public:
    virtual ~CZTEventReceiver() = default;
    virtual void OnEvent(CZTEvent* /*event*/) {}
};

// A new default-constructed event of the code's class, or null for a code the factory does not
// make (the unknown ones, and 0x1015 and 0x1018, which only their raisers build).
std::unique_ptr<CZTEvent> CreateEventByCode(EventCode code);

struct DecodedEvent {
    std::unique_ptr<CZTEvent> event;  // null for a code the factory does not make
    bool accepted = false;            // the frame attached and the event's section was read
};

// Decodes the frame of `size` bytes at `frame` (read in place, never beyond `size`, and left the
// caller's) into a new event of the code's class. A rejected frame still gives the event, with
// whatever the partial read left, and accepted false: it must not be delivered as a notification.
DecodedEvent DecodeEventFrame(EventCode code, const void* frame, size_t size);

enum class EventFrameFate {
    kDelivered,
    kNoReceiver,
    kUnknownCode,
    kRejected,  // a frame that did not attach or a section that was refused: dropped
};

// Decodes the frame and, when it was accepted, hands the event to the receiver: the incoming value
// goes in as its return value and the caller value beside it, and the receiver's return value comes
// back in `value`. The event's pass-on flag, or 0 when nothing was delivered (`value` then stays as
// it was); `fate` says why, for the caller's log.
int DispatchEventFrame(CZTEventReceiver* receiver, EventCode code, const void* frame, size_t size, int& value,
                       uint32_t callerValue, EventFrameFate* fate = nullptr);
