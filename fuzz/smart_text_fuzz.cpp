// Sealed text is a container written in 6-bit groups: OpenText must refuse anything that is not
// exactly one container, and whatever it accepts must seal again into text that opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "infra/smart_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text(data, data + size);  // one unit per byte: the alphabet is ASCII
    CISmartStream in;
    if (!in.OpenText(text)) return 0;
    COSmartStream again(in);
    if (!again.Seal(false, false, true, 1)) std::abort();
    CISmartStream back;
    if (!back.OpenText(again.GetSealedText())) std::abort();
    while (!in.IsAtEnd())
        if (in.ReadByte() != back.ReadByte()) std::abort();
    if (!back.IsAtEnd()) std::abort();
    return 0;
}
