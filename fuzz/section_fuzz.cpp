// Section reading from arbitrary payloads: the first byte says how many of the next bytes are a
// program of reads (every reader, nested sections, text buffers of small sizes, code pages); the
// rest is the payload. No read may pass its bound, wrap a length or leave the payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "infra/stream_cryptor.h"
#include "serial/section.h"
#include "serial/simple_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Gives bytes 2 and 3 at the position as a little-endian number, so bytes 08 00 66 6F give 0x6F66,
// or 0 when fewer than four bytes are left. The sum is taken in 64 bits, so a position near the
// top of the 32-bit range cannot wrap past the test.
uint16_t TagAtPosition(const CZTSimpleStream& stream) {
    const uint32_t at = stream.GetPosition();
    if (!stream.IsValid() || uint64_t(at) + 4 > stream.PayloadEnd()) return 0;
    return uint16_t(stream.Data()[at + 2] | stream.Data()[at + 3] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Cut to what is there: a first byte of 200 in a 50-byte input gives a program of 49 bytes and
    // an empty payload.
    const size_t programSize = std::min<size_t>(data[0], size - 1);
    const uint8_t* program = data + 1;
    const uint8_t* payload = program + programSize;
    const size_t payloadSize = size - 1 - programSize;

    // Twelve bytes of framing: with a payload of 5, the head tag is at 0, the length at 4, the
    // payload at 8 and the tail tag at 13.
    std::vector<uint8_t> frame(payloadSize + 12);
    const uint32_t n = uint32_t(payloadSize);
    const uint32_t head = CStreamCryptor_v0::kHeadTag, tail = CStreamCryptor_v0::kTailTag;
    for (int i = 0; i < 4; ++i) {
        frame[i] = uint8_t(head >> (8 * i));
        frame[4 + i] = uint8_t(n >> (8 * i));
        frame[8 + payloadSize + i] = uint8_t(tail >> (8 * i));
    }
    std::copy(payload, payload + payloadSize, frame.begin() + 8);
    const std::vector<uint8_t> original = frame;

    CZTSimpleStream stream;
    Check(stream.SetFrame(frame.data(), frame.size(), true) == 1);
    CZTSimpleStreamDecoder simple(stream);
    std::vector<std::unique_ptr<CZTSerializableDecoder>> sections;
    static constexpr uint32_t kCodePages[] = {0, 65001, 1252, 936};

    for (size_t i = 0; i < programSize; ++i) {
        const uint8_t op = program[i];
        // The high nibble, 0 to 15, so it never exceeds the 16-unit buffers below. Op 0x39 is 57:
        // 57 % 13 picks case 5, with room for 3 units.
        const uint32_t arg = op >> 4;
        CZTSimpleStreamDecoder& reader = sections.empty() ? simple : *sections.back();
        char16_t wide[16] = {};  // a text that is not there leaves the buffer as it was
        char narrow[16] = {};
        uint8_t blob[16];
        switch (op % 13) {
            case 0: reader.DecodeLength(); break;
            case 1: reader.DecodeU8(); break;
            case 2: reader.DecodeU16(); break;
            case 3: reader.DecodeU32(); break;
            case 4: reader.DecodeInt64(); break;
            case 5: {
                reader.DecodeStringW(wide, arg);
                // The terminator must lie within the arg units offered; with arg 0 there is no
                // room for one.
                if (arg) Check(std::char_traits<char16_t>::length(wide) < arg);
                break;
            }
            case 6: reader.DecodeAllocStringW(); break;
            case 7: {
                if (reader.DecodeStringA(narrow, arg) && arg) Check(std::strlen(narrow) < arg);
                break;
            }
            case 8: reader.DecodeAllocStringA(); break;
            case 9: Check(reader.DecodeBinary(blob, arg) <= arg); break;
            case 10:
                // Bounds the nesting; past 32 open sections the op does nothing.
                if (sections.size() < 32)
                    sections.push_back(std::make_unique<CZTSerializableDecoder>(
                        stream, arg & 1 ? SectionTag('f', 'o') : TagAtPosition(stream)));
                break;
            case 11:
                if (!sections.empty()) sections.pop_back();
                break;
            case 12: stream.SetCodePage(kCodePages[arg & 3]); break;
        }
        Check(stream.GetPosition() <= stream.PayloadEnd());
        // A remainder that wrapped below zero would show up as a huge unsigned number, above the
        // payload's length.
        Check((sections.empty() ? simple : *sections.back()).Remaining() <= n);
    }
    // Closes what the program left open, innermost first, which the vector's own destructor does
    // not promise.
    while (!sections.empty()) {
        sections.pop_back();
        Check(stream.GetPosition() <= stream.PayloadEnd());
    }
    Check(frame == original);  // a borrowed frame is never written
    return 0;
}
