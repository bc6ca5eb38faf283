// Small readers of configuration texts shared by the utilities and the server-address layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace config_text {

constexpr bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

constexpr std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Trimmed, with A-Z lower-cased (no other letter changes).
inline std::u16string TrimmedLower(std::u16string_view text) {
    std::u16string lower(Trim(text));
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return lower;
}

struct ScannedNumber {
    uint32_t low32 = 0;       // the magnitude modulo 2^32, negated for a "-"
    bool negative = false;
    bool digits = false;      // at least one digit was read
    bool overflow = false;    // the magnitude reached 2^32
    uint64_t magnitude = 0;   // exact while !overflow
    std::size_t end = 0;      // index after the last unit read
};

// Leading blanks, an optional sign, then "0x" and hexadecimal digits, or with `octal` a "0" and
// octal digits, else decimal digits; reading stops at the first unit that is no digit of the base.
// A "0x" without a hexadecimal digit after it reads as the digit 0 followed by "x".
inline ScannedNumber ScanInteger(std::u16string_view text, bool octal) {
    ScannedNumber n;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) n.negative = text[i++] == u'-';
    auto digitOf = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return 99;
    };
    int base = 10;
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        digitOf(text[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (octal && i < text.size() && text[i] == u'0') {
        base = 8;
    }
    for (; i < text.size() && digitOf(text[i]) < base; ++i) {
        n.digits = true;
        n.magnitude = n.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitOf(text[i]));
        if (n.magnitude > UINT32_MAX) {
            n.overflow = true;
            n.magnitude &= UINT32_MAX;  // the low bits stay exact; only low32 is read after an overflow
        }
    }
    n.low32 = static_cast<uint32_t>(n.magnitude);
    if (n.negative) n.low32 = 0u - n.low32;
    n.end = i;
    return n;
}

}  // namespace config_text
