/*
 * Copies, converts and decodes text, either into a caller's fixed buffer or into a new string. The
 * narrow and wide variants of the bounded copy and the hexadecimal check share one template each.
 * Code page conversions write into a span one unit shorter than the buffer, so the terminator has
 * a place, and an allocation failure there ends as the empty text. The two UTF-8 writers zero the
 * buffer first and then share PutUtf8. The decoders build their result unit by unit and let an
 * allocation failure reach the caller.
 */
#include "infra/text_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

template <typename Char>
std::size_t Length(const Char* text) {
    return std::char_traits<Char>::length(text);
}

template <typename Char>
Char* StrNCopy(Char* dest, const Char* src, std::size_t capacity) {
    if (dest == nullptr) return dest;
    const Char empty = 0;
    if (src == nullptr) src = &empty;
    if (capacity == 0) {
        std::copy(src, src + Length(src) + 1, dest);
        return dest;
    }
    std::size_t i = 0;
    // Written as i + 1 < capacity so that capacity 1 copies nothing and the fill below has at
    // least one position to zero. "abcdef" with capacity 4 copies abc and fills one position.
    for (; i + 1 < capacity && src[i] != 0; ++i) dest[i] = src[i];
    std::fill(dest + i, dest + capacity, Char(0));
    return dest;
}

template <typename Char>
int IsHexString(const Char* text, std::size_t limit) {
    if (text == nullptr) return 0;
    std::size_t i = 0;
    // Minus and 0x exclude each other. The limit is tested before text[1] is read, so a limit of 1
    // or 2 never touches the second unit here; "0x" at limit 2 then fails at the x.
    if (text[0] == '-') {
        i = 1;
    } else if (text[0] == '0' && (limit == 0 || limit >= 3) && text[1] == 'x') {
        i = 2;
    }
    for (; limit == 0 || i < limit; ++i) {
        const Char c = text[i];
        if (c == 0) return 1;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit || i > 255) return 0;
    }
    return 1;
}

// Writes the whole characters of the UTF-8 form that fit in capacity - 1 bytes of a zeroed buffer.
void PutUtf8(char* dest, std::size_t capacity, std::u16string_view text) {
    const std::string utf8 = plat::Utf16ToUtf8(text);
    // Callers must have ruled out capacity 0, or the subtraction would wrap.
    std::size_t n = std::min(utf8.size(), capacity - 1);
    // utf8[n] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so n moves back to that character's lead byte. For 61 E4 B8 AD 62 and capacity 4,
    // n goes from 3 to 1 and only the "a" is written.
    if (n < utf8.size())
        while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dest, utf8.data(), n);
}

bool IsXmlSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(char16_t c, int base) {
    int v = -1;
    if (c >= u'0' && c <= u'9') v = c - u'0';
    else if (c >= u'a' && c <= u'z') v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z') v = c - u'A' + 10;
    return v < base ? v : -1;
}

// Reads a number the way the C library's strtol does with a 32-bit long: leading white space, a
// sign, for base 16 an optional "0x", digits up to the first other unit; out of range saturates;
// no digit reads 0. The character is the low 16 bits.
char16_t CharacterNumber(std::u16string_view s, int base) {
    std::size_t i = 0;
    while (i < s.size() && IsXmlSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    // The prefix is skipped only when a hexadecimal digit follows; otherwise the 0 is read as a
    // digit and the x ends the number.
    if (base == 16 && i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') &&
        DigitValue(s[i + 2], 16) >= 0)
        i += 2;
    constexpr int64_t kMax = INT32_MAX;
    constexpr int64_t kMin = INT32_MIN;
    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i], base);
        if (d < 0) break;
        // Capping at 2^31 on every step keeps the product far inside 64 bits however many digits
        // follow. The cap is one above the positive maximum because the most negative value has
        // that magnitude; the clamp below brings positive numbers down to 2^31 - 1.
        magnitude = std::min<int64_t>(magnitude * base + d, kMax + 1);
    }
    const int64_t value = std::clamp(negative ? -magnitude : magnitude, kMin, kMax);
    // Going through uint32_t gives negative numbers their two's complement bits: -65471 is
    // 0xFFFF0041 and yields 0x41.
    return static_cast<char16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

std::optional<char16_t> NamedEntity(std::u16string_view name) {
    if (name == u"amp") return u'&';
    if (name == u"lt") return u'<';
    if (name == u"gt") return u'>';
    if (name == u"quot") return u'"';
    if (name == u"apos") return u'\'';
    return std::nullopt;
}

}  // namespace

char* StrNCopyA(char* dest, const char* src, std::size_t capacity) { return StrNCopy(dest, src, capacity); }

char16_t* StrNCopyW(char16_t* dest, const char16_t* src, std::size_t capacity) {
    return StrNCopy(dest, src, capacity);
}

char16_t* AnsiToWide(char16_t* dest, const char* src, std::size_t capacity) {
    if (dest == nullptr || src == nullptr) return dest;
    const std::string_view in(src);
    // A code page never gives more UTF-16 units than it has bytes, so capacity 0 has the room.
    const std::size_t limit = capacity == 0 ? in.size() : capacity - 1;
    // Starts as a failure so that an allocation error, swallowed below, takes the same path as a
    // text that does not fit: dest[0] becomes 0.
    plat::ConvertResult r{plat::ConvertStatus::kTooSmall, 0};
    try {
        r = plat::CodePageToUtf16(plat::kCpAcp, in, std::span<char16_t>(dest, limit));
    } catch (const std::bad_alloc&) {
    }
    dest[r.status == plat::ConvertStatus::kOk ? r.size : 0] = 0;
    return dest;
}

std::size_t WideToAnsiSize(const char16_t* src) {
    if (src == nullptr) return 1;
    try {
        // The empty span turns the conversion into a size query: the status says the text does not
        // fit, yet r.size holds the bytes needed, without the terminator.
        const plat::ConvertResult r = plat::Utf16ToCodePage(plat::kCpAcp, src, std::span<char>());
        return r.status == plat::ConvertStatus::kUnknownCodePage ? 1 : r.size + 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

char* WideToAnsi(char* dest, const char16_t* src, std::size_t capacity) {
    if (dest == nullptr || src == nullptr) return dest;
    // Capacity 0 is sized from the real conversion: UTF-8 takes up to 3 bytes a unit.
    const std::size_t limit = capacity == 0 ? WideToAnsiSize(src) - 1 : capacity - 1;
    plat::ConvertResult r{plat::ConvertStatus::kTooSmall, 0};
    try {
        r = plat::Utf16ToCodePage(plat::kCpAcp, src, std::span<char>(dest, limit));
    } catch (const std::bad_alloc&) {
    }
    dest[r.status == plat::ConvertStatus::kOk ? r.size : 0] = 0;
    return dest;
}

char* WideToUtf8(char* dest, const char16_t* src, std::size_t capacity) {
    if (dest == nullptr || capacity == 0) return dest;
    std::memset(dest, 0, capacity);
    if (src == nullptr) return dest;
    try {
        PutUtf8(dest, capacity, src);
    } catch (const std::bad_alloc&) {
        std::memset(dest, 0, capacity);
    }
    return dest;
}

char* AnsiToUtf8(char* dest, const char* src, std::size_t capacity) {
    if (dest == nullptr || capacity == 0) return dest;
    std::memset(dest, 0, capacity);
    if (src == nullptr) return dest;
    try {
        if (const auto wide = plat::CodePageToUtf16(plat::kCpAcp, src)) PutUtf8(dest, capacity, *wide);
    } catch (const std::bad_alloc&) {
        std::memset(dest, 0, capacity);
    }
    return dest;
}

std::u16string Utf8ToWide(const char* utf8) {
    return utf8 == nullptr ? std::u16string() : Utf8ToWide(std::string_view(utf8));
}

std::u16string Utf8ToWide(std::string_view utf8) {
    const std::size_t n = std::min(utf8.find('\0'), utf8.size());
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(utf8[k]); };
    std::u16string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const uint8_t lead = byte(i);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
        if (len == 0) {  // a continuation byte where a character starts, or no lead byte at all
            out.push_back(plat::kReplacementChar);
            ++i;
            continue;
        }
        // Compared as n - i so the reads of byte(i + 1) to byte(i + 3) below stay inside the
        // input. With E4 B8 at the end, 2 is less than 3.
        if (n - i < len) {  // cut short by the terminator
            out.push_back(plat::kReplacementChar);
            break;
        }
        char32_t cp = lead;
        if (len == 2) {
            cp = (char32_t(lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        } else if (len == 3) {
            cp = (char32_t(lead & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        } else if (len == 4) {
            cp = (char32_t(lead & 0x07) << 18) | (char32_t(byte(i + 1) & 0x3F) << 12) |
                 (char32_t(byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
        }
        i += len;
        // A raw zero byte was already excluded by n, so this catches overlong forms such as C0 80.
        if (cp == 0) break;
        // Lead bytes F4 to F7 can encode values up to 0x1FFFFF.
        if (cp > 0x10FFFF) {
            out.push_back(plat::kReplacementChar);
        } else if (cp >= 0x10000) {
            // For U+1F600 the remainder is 0xF600: its high ten bits, 0x3D, give D83D and its low
            // ten, 0x200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Surrogate values written as three bytes pass through here unchanged.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u16string UnescapeLineBreaks(std::u16string_view text) {
    text = text.substr(0, std::min(text.find(u'\0'), text.size()));
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            // Consumes the escaped unit as well, so the second of two backslashes does not open
            // another escape.
            c = text[++i];
            if (c == u'n') c = u'\n';
            else if (c == u'r') c = u'\r';
        }
        out.push_back(c);
    }
    return out;
}

std::u16string DecodeXmlEntities(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'&') {
            out.push_back(text[i++]);
            continue;
        }
        // The nearest semicolon ends the name, even behind blanks or another "&": "&lt &gt;" is
        // read as the one name "lt &gt", which is unknown and empties the result.
        const std::size_t end = text.find(u';', i + 1);
        if (end == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        const std::u16string_view name = text.substr(i + 1, end - i - 1);
        if (!name.empty() && name[0] == u'#') {
            const bool hex = name.size() > 1 && name[1] == u'x';
            out.push_back(hex ? CharacterNumber(name.substr(2), 16) : CharacterNumber(name.substr(1), 10));
        } else if (const auto c = NamedEntity(name)) {
            out.push_back(*c);
        } else {
            return {};
        }
        i = end + 1;
    }
    return out;
}

int IsHexStringA(const char* text, std::size_t limit) { return IsHexString(text, limit); }

int IsHexStringW(const char16_t* text, std::size_t limit) { return IsHexString(text, limit); }
