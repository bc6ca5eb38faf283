// Call frames from outside: any call code with arbitrary frame bytes (split as TakeCodeAndFrame says),
// through the factory, decoded as a request and as a reply. An accepted call must be a fixed point:
// encoded again and decoded into a fresh object of the factory it comes back equal. While a call
// decodes, what it allocates is counted: a forged count or length must not make it allocate more
// than the bytes it was given can justify.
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
void CheckFixedPoint(const CZTFunc& decoded, uint32_t direction) {
    const T& first = static_cast<const T&>(decoded);
    CZTSimpleStream again;
    Check(first.Encode(again) == 1);
    again.Rewind(false);
    std::unique_ptr<CZTFunc> second = CreateFuncByCode(T::kCode);
    Check(second != nullptr);
    second->direction = direction;
    Check(second->Decode(again) == 1);
    Check(static_cast<const T&>(*second) == first);
}

void DecodeAs(CallCode code, const std::vector<uint8_t>& frame, uint32_t direction) {
    CZTSimpleStream stream;
    if (stream.SetFrame(frame.data(), frame.size(), true) != 1) return;
    std::unique_ptr<CZTFunc> call = CreateFuncByCode(code);
    if (!call) return;
    call->direction = direction;

    const uint32_t start = stream.GetPosition();
    const int accepted = fuzz_alloc::Decode(frame.size(), [&] { return call->Decode(stream); });
    if (!accepted) {
        Check(stream.GetPosition() == start);
        return;
    }
    Check(stream.GetPosition() <= stream.PayloadEnd());
    CallFactory::ForEachClass([&]<class T>() {
        if (T::kCode == code) CheckFixedPoint<T>(*call, direction);
    });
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
    DecodeAs(code, frame, 1);
    DecodeAs(code, frame, 0);
    return 0;
}
