// What the client-side room, channel and session objects use of the client object that owns them.
// The client object implements it; the objects' tests give a recording stand-in.
#pragma once

#include <cstdint>

class CZTEvent;
class CZTFunc;

class ObjectHost {
public:
    virtual ~ObjectHost() = default;

    // A recorded heap copy of the frame posted to the window (the host frees it with
    // ZTCO_MemoryFree); false when nothing was posted.
    virtual bool PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                              uint32_t size) = 0;
    // The event to the first window the host registered with the client (broadcast false) or to
    // all of them; dropped when there is none.
    virtual void PostEvent(const CZTEvent& event, bool broadcast) = 0;
    // Carries the call to the service and fills its reply in place; the reply result, 0 when the
    // service could not be reached.
    virtual uint32_t SendFuncToService(CZTFunc& call, int sliceMs) = 0;

    // The signed-in user's 64-bit key (its high half is the user's serial number).
    virtual uint64_t OwnUserKey() const = 0;
    // The notification flags the host gave at initialization (0x1 chat sessions, 0x2 file
    // transfers, 0x4 whiteboard).
    virtual uint32_t NotificationFlags() const = 0;
    // The client's game code ((region << 16) | game; 0x00010001 for the plug host).
    virtual uint32_t GameCode() const = 0;
};

// The wait slice of every call an object sends.
constexpr int kObjectCallSliceMs = 5000;
