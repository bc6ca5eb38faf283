// Call frames from outside: any call code with arbitrary frame bytes (split as TakeCodeAndFrame says),
// through the factory, decoded as a request and as a reply. An accepted call must be a fixed point:
// encoded again and decoded into a fresh object of the factory it comes back equal. While a call
// decodes, what it allocates is counted: a forged count or length must not make it allocate more
// than the bytes it was given can justify.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "calls/call_factory.h"
#include "fuzz/fuzz_frame.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Bytes allocated on this thread while counting is on.
thread_local bool counting = false;
thread_local size_t allocated = 0;

void OnMalloc(const volatile void*, size_t size) {
    if (counting) allocated += size;
}
void OnFree(const volatile void*) {}

// A list element takes a few wire bytes at least, and in memory it may hold text buffers of some KiB;
// so the bound is per input byte, plus the object's own buffers. A count or length taken on trust
// overshoots it by orders of magnitude.
constexpr size_t kBytesPerInputByte = 4096;
constexpr size_t kFixedAllowance = size_t(1) << 20;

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
    allocated = 0;
    counting = true;
    const int accepted = call->Decode(stream);
    counting = false;
    Check(allocated <= kFixedAllowance + frame.size() * kBytesPerInputByte);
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
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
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
