// Wire classes decoding arbitrary sections: the first byte picks a class of the call factory and a
// direction (or the inline server entry list); the rest is the payload of an identity frame. Beyond
// staying inside its input, a decoded object must be a fixed point: encoded again and decoded into a
// fresh object it must come back equal, and what the decode allocates stays bounded by the bytes it
// was given (fuzz/alloc_bound.h). Classes join as they join the factory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "calls/call_factory.h"
#include "fuzz/alloc_bound.h"
#include "fuzz/fuzz_frame.h"
#include "serial/server_info.h"
#include "serial/simple_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct ServerEntries {
    std::vector<ServerInfo> entries;
    using S = ServerEntries;
    static constexpr auto fields = wire::fields(&S::entries);
};

template <class T>
void DecodeCall(CZTSimpleStream& stream, uint32_t direction, size_t inputBytes) {
    const std::unique_ptr<CZTFunc> made = CreateFuncByCode(T::kCode);
    Check(made != nullptr);
    made->direction = direction;
    const uint32_t start = stream.GetPosition();
    if (!fuzz_alloc::Decode(inputBytes, [&] { return made->Decode(stream); })) {
        Check(stream.GetPosition() == start);
        return;
    }
    Check(stream.GetPosition() <= stream.PayloadEnd());
    const T& first = static_cast<const T&>(*made);

    CZTSimpleStream again;
    Check(first.Encode(again) == 1);
    again.Rewind(false);
    T second;
    second.direction = direction;
    Check(second.Decode(again) == 1);
    Check(second == first);
}

void DecodeServerEntries(CZTSimpleStream& stream, size_t inputBytes) {
    ServerEntries first;
    fuzz_alloc::Decode(inputBytes, [&] {
        CZTSimpleStreamDecoder in(stream);
        wire::Kinds<ServerEntries>().Read(first, in);
        return 0;
    });
    CZTSimpleStream again;
    CZTStreamWriter out(again);
    wire::Kinds<ServerEntries>().Write(first, out);
    Check(!again.HasFailed());
    again.Rewind(false);
    ServerEntries second;
    CZTSimpleStreamDecoder in(again);
    wire::Kinds<ServerEntries>().Read(second, in);
    Check(wire::EqualValues(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> frame;
    CZTSimpleStream stream;
    Check(AttachFuzzPayload(stream, frame, data + 1, size - 1) == 1);

    const uint32_t choices = uint32_t(CallFactory::Table().size()) * 2 + 1;
    const uint32_t choice = data[0] % choices;
    if (choice == choices - 1) {
        DecodeServerEntries(stream, size);
        return 0;
    }
    Check(VisitWireClassAt(AllCalls(), choice / 2, [&]<class T>() { DecodeCall<T>(stream, choice % 2, size); }));
    return 0;
}
