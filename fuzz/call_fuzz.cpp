// Call frames from outside: any call code with arbitrary frame bytes (split as TakeCodeAndFrame says),
// through the factory and the frame decoder, as a request and as a reply. An accepted call must be a
// fixed point: encoded again and decoded into a fresh object of the factory it comes back equal.
// While a call decodes, what it allocates is counted: a forged count or length must not make it
// allocate more than the bytes it was given can justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "calls/call_factory.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/fuzz_frame.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

template <class T>
void CheckFixedPoint(const CZTFunc& decoded, CallDirection direction) {
    const T& first = static_cast<const T&>(decoded);
    CZTSimpleStream again;
    Check(first.Encode(again) == 1);
    const uint8_t* frame = again.GetFrame();
    Check(frame != nullptr);
    const DecodedCall second = DecodeCallFrame(T::kCode, direction, frame, again.GetFrameSize());
    Check(second.accepted && second.call != nullptr);
    Check(static_cast<const T&>(*second.call) == first);
}

// The frame read by hand (to count what the decode allocates) and through DecodeCallFrame, which must
// agree on the class, the verdict and the values.
void DecodeAs(CallCode code, const std::vector<uint8_t>& frame, CallDirection direction) {
    const DecodedCall decoded = DecodeCallFrame(code, direction, frame.data(), frame.size());
    std::unique_ptr<CZTFunc> call = CreateFuncByCode(code);
    Check((decoded.call != nullptr) == (call != nullptr));
    CZTSimpleStream stream;
    if (!call || stream.SetFrame(frame.data(), frame.size(), true) != 1) {
        Check(!decoded.accepted);
        return;
    }
    call->direction = uint32_t(direction);

    const uint32_t start = stream.GetPosition();
    const int accepted = fuzz_alloc::Decode(frame.size(), [&] { return call->Decode(stream); });
    Check(decoded.accepted == (accepted == 1));
    if (!accepted) {
        Check(stream.GetPosition() == start);
        return;
    }
    Check(stream.GetPosition() <= stream.PayloadEnd());
    Check(CallFactory::Visit(code, [&]<class T>() {
        Check(static_cast<const T&>(*decoded.call) == static_cast<const T&>(*call));
        CheckFixedPoint<T>(*call, direction);
    }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallCode code;
    std::vector<uint8_t> frame;
    if (!TakeCodeAndFrame<CallFactory>(data, size, code, frame)) return 0;
    DecodeAs(code, frame, CallDirection::kRequest);
    DecodeAs(code, frame, CallDirection::kReply);
    return 0;
}
