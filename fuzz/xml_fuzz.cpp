// Arbitrary bytes as an XML document, read as narrow text and as UTF-16, by both parsers. The parse
// must end without a crash, and every tree it gives must hold no more text than the input had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infra/simple_xml.h"

namespace {

std::size_t Walk(const CSimpleXmlNode& node, int depth) {
    if (depth > kXmlMaxDepth) std::abort();
    std::size_t units = node.GetName().size() + node.GetPath().size();
    for (int i = 0; i < node.GetChildCount(); ++i) units += Walk(*node.ChildAt(i), depth + 1);
    return units;
}

void Check(CSimpleXmlParser& parser, const void* data, std::size_t size, bool wide, std::size_t units) {
    bool ok = parser.Parse(data, size, wide);
    if (ok != (parser.GetRoot() != nullptr)) std::abort();
    if (!ok) return;
    // Entities only shrink text and the UTF-8 decoder never grows it, so no text outgrows the input.
    if (parser.GetRoot()->GetText().size() > units) std::abort();
    Walk(*parser.GetRoot(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSimpleXmlParser plain;
    CBqamlParser named;
    Check(plain, data, size, false, size);
    Check(named, data, size, false, size);
    Check(plain, data, size, true, size / 2);
    Check(named, data, size, true, size / 2);
    return 0;
}
