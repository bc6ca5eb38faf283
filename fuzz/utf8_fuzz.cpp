// UTF-8 from web replies and files: decoding must stay inside the input and re-encode losslessly
// whenever the input was well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = plat::Utf8ToUtf16(in);
    if (wide.size() > in.size()) std::abort();  // never more units than bytes
    const std::string back = plat::Utf16ToUtf8(wide);
    if (wide.find(plat::kReplacementChar) == std::u16string::npos && back != in) std::abort();
    if (plat::Utf8ToUtf16(back) != wide) std::abort();  // the output is always well-formed
    return 0;
}
