// Arbitrary bytes as an XML document, read as narrow text and as UTF-16, by both parsers. The parse
// must end without a crash, and every tree it gives must hold no more text than the input had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infra/simple_xml.h"

namespace {

// Visits every node once, keeping the length its path must have (the parent's, ".", the name), so the
// walk stays linear in the tree; only the deepest node's path is built and compared.
struct Deepest {
    const CSimpleXmlNode* node = nullptr;
    int depth = 0;
    std::size_t pathUnits = 0;
};

std::size_t Walk(const CSimpleXmlNode& node, int depth, std::size_t pathUnits, Deepest& deepest) {
    if (depth > kXmlMaxDepth) std::abort();
    if (depth > deepest.depth) deepest = {&node, depth, pathUnits};
    std::size_t names = node.GetName().size();
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const CSimpleXmlNode& child = *node.ChildAt(i);
        if (child.GetParent() != &node) std::abort();
        names += Walk(child, depth + 1, pathUnits + 1 + child.GetName().size(), deepest);
    }
    return names;
}

void Check(CSimpleXmlParser& parser, const void* data, std::size_t size, bool wide, std::size_t units) {
    bool ok = parser.Parse(data, size, wide);
    if (ok != (parser.GetRoot() != nullptr)) std::abort();
    if (!ok) return;
    // Entities only shrink text and the UTF-8 decoder never grows it, so no text outgrows the input,
    // and neither do the names.
    const CSimpleXmlNode& root = *parser.GetRoot();
    if (root.GetText().size() > units) std::abort();
    Deepest deepest;
    if (Walk(root, 1, root.GetName().size(), deepest) > units) std::abort();
    if (deepest.node->GetPath().size() != deepest.pathUnits) std::abort();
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
