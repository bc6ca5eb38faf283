// Data records decoding arbitrary sections: the first byte picks a record class, the rest is the
// payload of an identity frame. Beyond staying inside its input, a decoded record must be a fixed
// point: encoded again and decoded into a fresh object it must come back equal, and decoded again
// over itself too; and what the decode allocates stays bounded by the bytes it was given
// (fuzz/alloc_bound.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/alloc_bound.h"
#include "fuzz/fuzz_frame.h"
#include "serial/records/record_list.h"
#include "serial/simple_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

template <class T>
void DecodeRecord(CZTSimpleStream& stream, size_t inputBytes) {
    T first;
    const uint32_t start = stream.GetPosition();
    if (!fuzz_alloc::Decode(inputBytes, [&] { return first.Decode(stream); })) {
        Check(stream.GetPosition() == start);
        return;
    }
    Check(stream.GetPosition() <= stream.PayloadEnd());

    CZTSimpleStream again;
    Check(first.Encode(again) == 1);
    again.Rewind(false);
    T second;
    Check(second.Decode(again) == 1);
    Check(second == first);

    // Read again over the record it made: lists read over the elements they hold, which may not
    // change what the bytes read as.
    stream.Rewind(false);
    Check(first.Decode(stream) == 1);
    Check(first == second);
    // And over a record of other values (lists of other lengths, other texts), which must stay
    // within the memory of what it held; its other fields may keep their values, so only the
    // read itself is checked.
    T other;
    uint64_t seed = inputBytes;
    auto random = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 11;
    };
    wire::FillValue(other, random);
    stream.Rewind(false);
    Check(other.Decode(stream) == 1);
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

    const uint32_t choice = data[0] % uint32_t(WireListSize(AllRecords()));
    Check(VisitWireClassAt(AllRecords(), choice, [&]<class T>() { DecodeRecord<T>(stream, size); }));
    return 0;
}
