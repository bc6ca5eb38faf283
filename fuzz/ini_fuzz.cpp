// Profile files are edited by hand: any text parses, every value found lies inside the text, and
// setting a value changes that one lookup and no other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/ini_file.h"

namespace {

constexpr const char16_t* kSections[] = {u"Settings", u"settings ", u"", u"LOG", u"a]b"};
constexpr const char16_t* kKeys[] = {u"ServerIp", u"path", u"", u";c", u"k=v", u"[x"};
constexpr const char16_t* kValues[] = {u"1.2.3.4", u" padded ", u"\"q\"", u"", u"a\nb"};

std::u16string_view Trim(std::u16string_view v) {
    while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.remove_suffix(1);
    return v;
}

// What the reader gives back for a written value.
std::u16string_view Expected(std::u16string_view v) {
    v = Trim(v);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// Names as the reader compares them: blanks around ignored, ASCII case folded.
bool SameName(std::u16string_view a, std::u16string_view b) {
    const auto fold = [](std::u16string_view v) {
        v = Trim(v);
        std::u16string out(v);
        for (char16_t& c : out) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        }
        return out;
    };
    return fold(a) == fold(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    std::u16string owned((size - 1) / 2, u'\0');
    std::memcpy(owned.data(), data + 1, owned.size() * 2);  // the units after the first byte are unaligned
    const std::u16string_view text = owned;
    const plat::IniDocument doc = plat::IniDocument::Parse(text);
    for (const char16_t* section : kSections) {
        for (const char16_t* key : kKeys) {
            if (auto v = doc.Find(section, key)) {
                if (v->data() < text.data() || v->data() + v->size() > text.data() + text.size()) std::abort();
            }
        }
    }

    const std::u16string_view section = kSections[pick % 5], key = kKeys[(pick / 5) % 6],
                              value = kValues[(pick / 30) % 5];
    const auto edited = plat::SetProfileValue(std::u16string(text), section, key, value);
    if (!edited) return 0;
    const plat::IniDocument after = plat::IniDocument::Parse(*edited);
    const auto found = after.Find(section, key);
    if (!found || *found != Expected(value)) std::abort();
    for (const char16_t* s : kSections) {
        for (const char16_t* k : kKeys) {
            if (SameName(s, section) && SameName(k, key)) continue;
            const auto before = doc.Find(s, k), now = after.Find(s, k);
            if (before.has_value() != now.has_value() || (before && *before != *now)) std::abort();
        }
    }
    return 0;
}
