// Profile files are edited by hand: any text parses, and every value found lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string_view text(reinterpret_cast<const char16_t*>(data), size / 2);
    const plat::IniDocument doc = plat::IniDocument::Parse(text);
    for (const char16_t* section : {u"Settings", u"", u"LOG"}) {
        for (const char16_t* key : {u"ServerIp", u"path", u""}) {
            if (auto v = doc.Find(section, key)) {
                if (v->data() < text.data() || v->data() + v->size() > text.data() + text.size()) std::abort();
            }
        }
    }
    return 0;
}
