/*
 * Escapes text for a report's query and shortens an escaped URL without splitting an escape.
 */
#include "config/report_text.h"

#include "platform/text.h"

namespace {

bool IsUnreserved(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

}  // namespace

std::u16string EscapeQueryValue(std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const std::string utf8 = plat::Narrow(text);
    std::u16string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        // char may be signed; unconverted, a byte above 0x7F could give a negative index into
        // kHex.
        const auto b = static_cast<uint8_t>(c);
        if (IsUnreserved(b)) {
            out += static_cast<char16_t>(b);
        } else {
            out += u'%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

void CutEscapedUrl(std::u16string& url, std::size_t units) {
    if (url.size() <= units) return;
    url.resize(units);
    // Cutting "ab%4F" to 3 units leaves "ab%", to 4 leaves "ab%4"; both end as "ab".
    if (!url.empty() && url.back() == u'%') url.pop_back();
    else if (url.size() >= 2 && url[url.size() - 2] == u'%') url.resize(url.size() - 2);
}
