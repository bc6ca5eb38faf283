/*
 * Converts between UTF-8 and UTF-16 and compares text without regard to case. Utf8ToUtf16 asks
 * DecodeOne for one sequence at a time and, when that reports 0, lets BadPrefix say how far to
 * skip. Utf16ToUtf8 joins surrogate pairs and writes each code point through AppendUtf8. Both
 * loops advance by at least one unit per round, so bad input cannot stall them. The functions keep
 * no state between calls.
 */
#include "platform/text.h"

#include <cstdint>

namespace plat {
namespace {

// Length of the valid sequence starting at s[i], or 0 when it is malformed; sets *cp.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t* cp) {
    const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[i + k]); };
    // Checks the bound before reading, so b(k) may be used only after cont(k) has held.
    const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const uint8_t lead = b(0);
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms of ASCII and 80 to BF are continuation bytes, so
    // these leads fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!cont(1)) return 0;
        *cp = (char32_t(lead & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!cont(1)) return 0;
        if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogate code point
        if (!cont(2)) return 0;
        *cp = (char32_t(lead & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!cont(1)) return 0;
        if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        if (!cont(2) || !cont(3)) return 0;
        *cp = (char32_t(lead & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
              (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        return 4;
    }
    return 0;
}

// Bytes that belong to the maximal malformed prefix at s[i] (at least 1).
std::size_t BadPrefix(std::string_view s, std::size_t i) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    // Sequence length the lead promises; a byte that cannot lead counts as 1 and is replaced
    // alone.
    std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (lead > 0xF4) want = 1;
    std::size_t n = 1;
    // E4 B8 at the end of the text gives 2, hence one U+FFFD. E0 80 80 stops at the second byte
    // and gives 1, and each 80 is then bad by itself, hence three.
    while (n < want && i + n < s.size() && (static_cast<uint8_t>(s[i + n]) & 0xC0) == 0x80) {
        // The second byte's range rules out some leads at once.
        if (n == 1) {
            const uint8_t second = static_cast<uint8_t>(s[i + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
                break;
        }
        ++n;
    }
    return n;
}

// Does not check for surrogates; Utf16ToUtf8 replaces unpaired ones before calling.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no byte yields more than one unit, and four bytes yield at most two.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t n = DecodeOne(utf8, i, &cp);
        if (n == 0) {
            out.push_back(kReplacementChar);
            i += BadPrefix(utf8, i);
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // A single unit takes at most three bytes, a pair four for its two units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            // Skips the low surrogate already used by the pair.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacementChar);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::size_t Utf16Length(const char16_t* text, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

char16_t FoldCase(char16_t c) {
    // D7 is the multiplication sign and 3A2 is unassigned, so neither has a small letter 0x20
    // higher.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return char16_t(c + 0x20);
    }
    // These Cyrillic capitals lie 0x50 below their small letters: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    return c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so texts of different length cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

}  // namespace plat
