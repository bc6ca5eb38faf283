// The lenient decoders of XML documents and web replies: UTF-8 bytes, then the same bytes read as
// UTF-16 units for the entity and line-break decoders. They must stay inside their input, end, and
// never grow the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "infra/text_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = Utf8ToWide(bytes);
    if (wide.size() > size || wide.find(u'\0') != std::u16string::npos) std::abort();

    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    if (DecodeXmlEntities(units).size() > units.size()) std::abort();
    if (UnescapeLineBreaks(units).size() > units.size()) std::abort();
    if (DecodeXmlEntities(wide).size() > wide.size()) std::abort();
    return 0;
}
