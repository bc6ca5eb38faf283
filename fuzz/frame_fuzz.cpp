// Attaching received frames: any bytes, read in place or copied. A frame that attaches must have
// fit the bytes given, and its payload must seal and attach again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serial/section.h"
#include "serial/simple_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<uint8_t> Payload(const CZTSimpleStream& stream) {
    const uint8_t* begin = stream.Data() + CZTSimpleStream::kFrameHeaderSize;
    return {begin, begin + stream.GetPayloadSize()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    for (bool borrow : {true, false}) {
        std::vector<uint8_t> bytes = input;  // exactly sized: ASan sees reads past the end
        CZTSimpleStream stream;
        const int attached = stream.SetFrame(bytes.data(), bytes.size(), borrow);
        Check(bytes == input);
        if (!attached) {
            if (!bytes.empty()) Check(!stream.IsValid() && stream.GetFrameSize() == 0);
            continue;
        }
        Check(uint64_t(stream.GetPayloadSize()) + 12 <= size);
        const std::vector<uint8_t> plain = Payload(stream);
        {
            CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
            section.DecodeU32();
            section.DecodeAllocStringW();
        }
        Check(stream.GetPosition() <= stream.PayloadEnd());

        CZTSimpleStream resend;
        resend.Write(plain.data(), plain.size());
        Check(resend.Encrypt(stream.GetCryptorVersion()) == 1);
        const uint8_t* frame = resend.GetFrame();
        CZTSimpleStream again;
        Check(again.SetFrame(frame, resend.GetFrameSize(), borrow) == 1);
        Check(Payload(again) == plain);
    }
    return 0;
}
