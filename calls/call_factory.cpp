// This source holds the one copy of every call class's wire operations.
#define QUOR_INSTANTIATE_CALLS
#include "calls/call_factory.h"

#include "serial/simple_stream.h"

static_assert(WireListInstantiatedOnce<AllCalls>::value, "a call class has no QUOR_CALL_INSTANCE line");

std::unique_ptr<CZTFunc> CreateFuncByCode(CallCode code) { return CallFactory::Create(code); }

DecodedCall DecodeCallFrame(CallCode code, CallDirection direction, const void* frame, size_t size) {
    DecodedCall decoded;
    decoded.call = CreateFuncByCode(code);
    if (!decoded.call) return decoded;
    // Set before Decode, which picks the fields to read by it; the call of a refused frame carries
    // it too.
    decoded.call->direction = uint32_t(direction);
    CZTSimpleStream stream;
    // Returning here leaves accepted at its default of false, while the caller still gets the call
    // created above.
    if (stream.SetFrame(frame, size, true) != 1) return decoded;
    decoded.accepted = decoded.call->Decode(stream) == 1;
    return decoded;
}
