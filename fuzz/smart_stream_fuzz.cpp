// Sealed smart streams arrive from the servers and from data files: Open must stay inside the bytes it
// is given, and whatever it accepts must seal again and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "infra/smart_stream.h"

namespace {

// Reads one value of the kind `selector` names from both streams and aborts when they differ.
void ReadSame(CISmartStream& a, CISmartStream& b, unsigned selector) {
    switch (selector % 7) {
        case 0: if (a.ReadByte() != b.ReadByte()) std::abort(); break;
        case 1: if (a.ReadWord() != b.ReadWord()) std::abort(); break;
        case 2: if (a.ReadDWord() != b.ReadDWord()) std::abort(); break;
        case 3: if (a.ReadQWord() != b.ReadQWord()) std::abort(); break;
        case 4: {
            std::u16string x, y;
            if (a.ReadString(x) != b.ReadString(y) || x != y) std::abort();
            break;
        }
        case 5: {
            char16_t x[5], y[5];
            if (a.ReadString(x, 5) != b.ReadString(y, 5) || std::u16string(x) != std::u16string(y)) std::abort();
            break;
        }
        default: {
            uint32_t lengthA = 0xffffffff, lengthB = 0xffffffff;
            const uint8_t* x = a.ReadBlob(nullptr, lengthA);
            const uint8_t* y = b.ReadBlob(nullptr, lengthB);
            if ((x == nullptr) != (y == nullptr) || lengthA != lengthB) std::abort();
            if (x && std::string(x, x + lengthA) != std::string(y, y + lengthB)) std::abort();
        }
    }
    if (a.IsAtEnd() != b.IsAtEnd() || a.IsSignatureValid() != b.IsSignatureValid()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exact size, so an overread is caught
    CISmartStream in;
    uint32_t consumed = 0;
    if (!in.Open(bytes.data(), &consumed, 0, bytes.size())) {
        if (consumed != 0) std::abort();
        return 0;
    }
    if (consumed < 4 || consumed > size) std::abort();

    COSmartStream again(in);
    if (!again.Seal(true, true, true, 1)) std::abort();
    CISmartStream back;
    if (!back.Open(again.GetSealedBuffer(), again.GetSealedLength())) std::abort();
    if (back.GetChecksum() != again.GetChecksum()) std::abort();

    const unsigned seed = size > 0 ? data[size - 1] : 0;
    for (unsigned i = 0; i < 4096 && !in.IsAtEnd(); ++i) ReadSame(in, back, seed + i * (seed | 1));
    return 0;
}
