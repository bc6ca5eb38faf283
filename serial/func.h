// CZTFunc: the base of every call class. A call crosses as one "fo" section whose body starts with
// the base value, one u32: the request key while the direction is 1 (a request), the reply result
// while it is 0 (a reply). The direction itself is not on the wire: sender and receiver both set it,
// and an object decoded with the other direction reads the other fields. The call code travels
// beside the section.
//
// A call class derives through Call<D, CallCode(code)> and lists its fields of each direction:
//
//     struct CZTDetachFromZTCOServerFunc : Call<CZTDetachFromZTCOServerFunc, CallCode(0x1005)> {
//         uint32_t processId = 0;
//         using S = CZTDetachFromZTCOServerFunc;
//         static constexpr auto request = wire::fields(&S::processId);
//         static constexpr auto reply = wire::fields();
//     };
#pragma once

#include <cstdint>

#include "serial/type_name.h"
#include "serial/wire_class.h"

// Call codes and event codes overlap numerically; distinct types keep them apart.
enum class CallCode : uint32_t {};

// The values of CZTFunc::direction.
enum class CallDirection : uint32_t { kReply = 0, kRequest = 1 };

class CZTFunc : public WireClass<CZTFunc, CZTSerializable> {
public:
    using WireBase = void;
    static constexpr auto WireFields() {
        return wire::by_direction(wire::fields(&CZTFunc::requestKey), wire::fields(&CZTFunc::replyResult));
    }

    explicit CZTFunc(uint32_t callCode = 0, uint32_t key = 0, uint32_t scrambleFlag = 0);
    CZTFunc(const CZTFunc&) = default;
    // Through the wire form only: the target keeps its code, flags and direction.
    CZTFunc& operator=(const CZTFunc& source) {
        CZTSerializable::operator=(source);
        return *this;
    }

    virtual const char16_t* GetClassName() const { return TypeName<CZTFunc>(); }

    uint32_t code;
    uint32_t direction = 0;      // 1 request, 0 reply
    uint32_t handled = 0;
    uint32_t forwardAnyway = 0;  // the client library passes the call on even where it could answer
    uint32_t scramble;           // the call's frames are scrambled on the shared-memory transfer
    uint32_t callerValue = 0;    // the calling process's id, set by the service
    uint32_t requestKey;         // the session, chat-room or channel the request addresses
    uint32_t replyResult = 0;
};

template <class D, CallCode kCallCode>
class Call : public WireClass<D, CZTFunc> {
public:
    using WireBase = CZTFunc;
    static constexpr CallCode kCode = kCallCode;
    static constexpr auto WireFields() { return wire::by_direction(D::request, D::reply); }

    Call() : WireClass<D, CZTFunc>(uint32_t(kCallCode)) {}

    const char16_t* GetClassName() const override;

protected:
    // For a class whose new objects are scrambled on the shared-memory transfer.
    explicit Call(uint32_t scrambleFlag) : WireClass<D, CZTFunc>(uint32_t(kCallCode), 0, scrambleFlag) {}
};

template <class D, CallCode kCallCode>
const char16_t* Call<D, kCallCode>::GetClassName() const {
    return TypeName<D>();
}

// Instantiated once, with the call factory (serial/wire_instances.h says how).
#ifdef QUOR_INSTANTIATE_CALLS
#define QUOR_CALL_EXTERN
#else
#define QUOR_CALL_EXTERN extern
#endif
#define QUOR_CALL_INSTANCE(D)                                \
    template <>                                              \
    inline constexpr bool kWireInstantiatedOnce<D> = true;   \
    QUOR_CALL_EXTERN template class WireClass<D, CZTFunc>;   \
    QUOR_CALL_EXTERN template class Call<D, D::kCode>
