// This source holds the one copy of every event class's wire operations.
#define QUOR_INSTANTIATE_EVENTS
#include "serial/events/event_factory.h"

#include "serial/events/event_list.h"
#include "serial/simple_stream.h"

// Covers the raised-only events too, which the factory never creates but which are still encoded.
static_assert(WireListInstantiatedOnce<FactoryEvents>::value && WireListInstantiatedOnce<RaisedOnlyEvents>::value,
              "an event class has no QUOR_EVENT_INSTANCE line");

std::unique_ptr<CZTEvent> CreateEventByCode(EventCode code) { return EventFactory::Create(code); }

DecodedEvent DecodeEventFrame(EventCode code, const void* frame, size_t size) {
    DecodedEvent decoded;
    decoded.event = CreateEventByCode(code);
    if (!decoded.event) return decoded;
    CZTSimpleStream stream;
    // When the frame does not attach, the event keeps its default values and accepted stays false.
    if (stream.SetFrame(frame, size, true) != 1) return decoded;
    decoded.accepted = decoded.event->Decode(stream) == 1;
    return decoded;
}

int DispatchEventFrame(CZTEventReceiver* receiver, EventCode code, const void* frame, size_t size, int& value,
                       uint32_t callerValue, EventFrameFate* fate) {
    EventFrameFate outcome = EventFrameFate::kDelivered;
    int propagate = 0;
    if (!receiver) {
        outcome = EventFrameFate::kNoReceiver;
    } else if (DecodedEvent decoded = DecodeEventFrame(code, frame, size); !decoded.event) {
        outcome = EventFrameFate::kUnknownCode;
    } else if (!decoded.accepted) {
        outcome = EventFrameFate::kRejected;
    } else {
        CZTEvent& event = *decoded.event;
        // Runs after decoding, so the incoming value replaces whatever the frame carried in that
        // field. Classes without a value slot ignore it.
        event.SetReturnValue(value);
        event.SetCallerValue(callerValue);
        receiver->OnEvent(&event);
        // The event dies with this if chain, so the value and the flag are copied out first. A
        // class without a value slot returns 0, which overwrites the caller's value on delivery.
        value = event.GetReturnValue();
        propagate = int(event.propagate);
    }
    if (fate) *fate = outcome;
    return propagate;
}
