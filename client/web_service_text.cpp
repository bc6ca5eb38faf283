/*
 * Escapes text one character at a time so that a length bound falls between characters, and checks
 * the shape of a number before scanning it.
 */
#include "client/web_service_text.h"

#include "config/report_text.h"
#include "config/text_parse.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string EscapeQueryValueWithin(std::u16string_view text, std::size_t units) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        // A surrogate pair is escaped as one piece; a lone surrogate is taken as a single unit.
        const std::size_t length = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        const std::u16string piece = EscapeQueryValue(text.substr(i, length));
        // The first piece that does not fit ends the text, even if a later one would: a 3-unit
        // escape with 2 units left stops here.
        if (out.size() + piece.size() > units) break;
        out += piece;
        i += length;
    }
    return out;
}

bool ReadReplyDecimal(std::u16string_view text, int32_t& out) {
    const std::u16string_view trimmed = config_text::Trim(text);
    const std::size_t digitsFrom = (!trimmed.empty() && (trimmed[0] == u'-' || trimmed[0] == u'+')) ? 1 : 0;
    // Catches both an empty text and a lone sign.
    if (digitsFrom == trimmed.size()) return false;
    for (std::size_t i = digitsFrom; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') return false;
    }
    const config_text::ScannedNumber n = config_text::ScanInteger(trimmed, false);
    // The bound depends on the sign: -2147483648 is accepted, 2147483648 is not.
    if (n.overflow || n.magnitude > (n.negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    out = static_cast<int32_t>(n.low32);
    return true;
}
