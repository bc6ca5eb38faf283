// CZTEvent: the base of every notification class ("eo"). Its own fields never travel: an event's
// section holds only the fields of its class (with layout 2, an empty "eo" section first).
//
// An event class derives through Event<D, EventCode(code)> and lists its fields; a class routed by a
// session, chat room or channel names the key member, and a class that carries a value back and
// forth with its receiver names that member:
//
//     struct CZTSomeSessionEvent : Event<CZTSomeSessionEvent, EventCode(0xA004)> {
//         uint32_t uSerialKey = 0;
//         CZTSessionInfo session;
//         uint8_t flag = 0;
//         using S = CZTSomeSessionEvent;
//         static constexpr auto fields = wire::fields(&S::uSerialKey, &S::session, &S::flag);
//         static constexpr auto serialKey = &S::uSerialKey;      // optional: GetSerialKey
//         static constexpr auto returnValue = &S::flag;          // optional: Get/SetReturnValue
//     };
#pragma once

#include <cstdint>
#include <type_traits>

#include "serial/type_name.h"
#include "serial/wire_class.h"

// Call codes and event codes overlap numerically; distinct types keep them apart.
enum class EventCode : uint32_t {};

class CZTEvent : public WireClass<CZTEvent, CZTSerializable> {
public:
    using WireBase = void;
    static constexpr auto WireFields() { return wire::fields(); }

    explicit CZTEvent(uint32_t eventCode = 0, uint32_t constructionArgument = 0);
    CZTEvent(const CZTEvent&) = default;
    // Through the wire form only: the target keeps its code and flags.
    CZTEvent& operator=(const CZTEvent& source) {
        CZTSerializable::operator=(source);
        return *this;
    }

    virtual const char16_t* GetClassName() const { return TypeName<CZTEvent>(); }
    // The session, chat-room or channel key the notification belongs to; 0 for none.
    virtual uint32_t GetSerialKey() const { return 0; }
    // The value that travels between the delivering side and a receiver; most classes have none.
    virtual int GetReturnValue() const { return 0; }
    virtual void SetReturnValue(int) {}
    void SetCallerValue(uint32_t value) { callerValue = value; }

    uint32_t code;
    uint32_t handled = 0;
    uint32_t propagate = 1;  // a receiver that clears it keeps the notification from later instances
    uint32_t argument;       // 1 in the two session-request events, 0 elsewhere
    uint32_t callerValue = 0;
    uint32_t reserved = 0;
};

template <class D, EventCode kEventCode>
class Event : public WireClass<D, CZTEvent> {
public:
    using WireBase = CZTEvent;
    static constexpr EventCode kCode = kEventCode;
    static constexpr auto WireFields() { return D::fields; }

    explicit Event(uint32_t constructionArgument = 0)
        : WireClass<D, CZTEvent>(uint32_t(kEventCode), constructionArgument) {}

    const char16_t* GetClassName() const override;
    uint32_t GetSerialKey() const override;
    int GetReturnValue() const override;
    void SetReturnValue(int value) override;
};

template <class D, EventCode kEventCode>
const char16_t* Event<D, kEventCode>::GetClassName() const {
    return TypeName<D>();
}
template <class D, EventCode kEventCode>
uint32_t Event<D, kEventCode>::GetSerialKey() const {
    if constexpr (requires { D::serialKey; }) return uint32_t(this->self().*D::serialKey);
    else return 0;
}
template <class D, EventCode kEventCode>
int Event<D, kEventCode>::GetReturnValue() const {
    if constexpr (requires { D::returnValue; }) return int(this->self().*D::returnValue);
    else return 0;
}
template <class D, EventCode kEventCode>
void Event<D, kEventCode>::SetReturnValue(int value) {
    if constexpr (requires { D::returnValue; }) {
        using Member = std::remove_reference_t<decltype(this->self().*D::returnValue)>;
        this->self().*D::returnValue = Member(value);
    }
}

// Instantiated once, with the event factory (serial/wire_instances.h says how).
#ifdef QUOR_INSTANTIATE_EVENTS
#define QUOR_EVENT_EXTERN
#else
#define QUOR_EVENT_EXTERN extern
#endif
#define QUOR_EVENT_INSTANCE(D)                               \
    template <>                                              \
    inline constexpr bool kWireInstantiatedOnce<D> = true;   \
    QUOR_EVENT_EXTERN template class WireClass<D, CZTEvent>; \
    QUOR_EVENT_EXTERN template class Event<D, D::kCode>
