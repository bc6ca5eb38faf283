// Notification frames from outside: any event code with arbitrary frame bytes (split as
// TakeCodeAndFrame says), through the factory, the frame decoder and the delivery. An accepted event
// must be a fixed point: encoded again and decoded into a fresh event it comes back equal. What a
// decode allocates stays bounded by the bytes it was given (fuzz/alloc_bound.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/alloc_bound.h"
#include "fuzz/fuzz_frame.h"
#include "serial/events/event_factory.h"
#include "serial/events/event_list.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

class PassingReceiver : public CZTEventReceiver {
public:
    void OnEvent(CZTEvent* event) override { event->SetReturnValue(event->GetReturnValue() + 1); }
};

template <class T>
void CheckFixedPoint(const CZTEvent& decoded) {
    const T& first = static_cast<const T&>(decoded);
    CZTSimpleStream again;
    Check(first.Encode(again) == 1);
    const uint8_t* frame = again.GetFrame();
    Check(frame != nullptr);
    const DecodedEvent second = DecodeEventFrame(T::kCode, frame, again.GetFrameSize());
    Check(second.accepted && second.event != nullptr);
    Check(static_cast<const T&>(*second.event) == first);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EventCode code;
    std::vector<uint8_t> frame;
    if (!TakeCodeAndFrame<EventFactory>(data, size, code, frame)) return 0;

    const DecodedEvent decoded =
        fuzz_alloc::Decode(frame.size(), [&] { return DecodeEventFrame(code, frame.data(), frame.size()); });
    Check(decoded.event != nullptr || EventFactory::Create(code) == nullptr);
    if (decoded.event && decoded.accepted) {
        Check(EventFactory::Visit(code, [&]<class T>() { CheckFixedPoint<T>(*decoded.event); }));
    }

    PassingReceiver receiver;
    int value = 0;
    (void)DispatchEventFrame(&receiver, code, frame.data(), frame.size(), value, 0);
    return 0;
}
