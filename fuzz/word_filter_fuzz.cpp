// The filtered-word table as the messenger server's data list delivers it: the fuzzer's bytes are
// the plain stream. Whatever loads must mask without changing a text's length, and find what it
// masked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "infra/smart_stream.h"
#include "service/core/word_filter_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    COSmartStream out;
    for (size_t i = 0; i < size; ++i) out.WriteByte(data[i]);
    if (!out.Seal(false, false, false, 1)) return 0;
    CISmartStream in;
    if (!in.Open(out.GetSealedBuffer(), out.GetSealedLength())) return 0;
    CWordFilterTable table;
    if (!table.Load(in)) return 0;
    // A text made of the input's own units meets the words it holds.
    std::u16string text;
    for (size_t i = 0; i + 1 < size && text.size() < 4096; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
    for (uint32_t category : {0u, 7u, 0x10001u, 0x10020000u}) {
        const std::u16string masked = table.Mask(text, category);
        if (masked.size() != text.size()) std::abort();
        if (masked != text && !table.Contains(text, category)) std::abort();
    }
    return 0;
}
