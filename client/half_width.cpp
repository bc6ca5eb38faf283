/*
 * Maps a text unit by unit to its half-width form. Map computes the contiguous ranges and looks
 * the rest up in a sorted table, and ToHalfWidth joins the results and decides at the end whether
 * they may be used. A unit yields one or two units, so the result is never shorter than the text.
 */
#include "client/half_width.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

struct Mapping {
    char16_t from;
    char16_t to;
    char16_t mark;  // 0, or the sound mark that follows `to`
};

constexpr char16_t kVoiced = 0xFF9E;
constexpr char16_t kSemiVoiced = 0xFF9F;

// Sorted by `from`: punctuation, katakana, Hangul letters and signs outside the contiguous ranges.
constexpr Mapping kTable[] = {
    {0x3001, 0xFF64, 0}, {0x3002, 0xFF61, 0}, {0x300C, 0xFF62, 0}, {0x300D, 0xFF63, 0},
    {0x309B, 0xFF9E, 0}, {0x309C, 0xFF9F, 0},
    {0x30A1, 0xFF67, 0}, {0x30A2, 0xFF71, 0}, {0x30A3, 0xFF68, 0}, {0x30A4, 0xFF72, 0}, {0x30A5, 0xFF69, 0},
    {0x30A6, 0xFF73, 0}, {0x30A7, 0xFF6A, 0}, {0x30A8, 0xFF74, 0}, {0x30A9, 0xFF6B, 0}, {0x30AA, 0xFF75, 0},
    {0x30AB, 0xFF76, 0}, {0x30AC, 0xFF76, kVoiced}, {0x30AD, 0xFF77, 0}, {0x30AE, 0xFF77, kVoiced},
    {0x30AF, 0xFF78, 0}, {0x30B0, 0xFF78, kVoiced}, {0x30B1, 0xFF79, 0}, {0x30B2, 0xFF79, kVoiced},
    {0x30B3, 0xFF7A, 0}, {0x30B4, 0xFF7A, kVoiced}, {0x30B5, 0xFF7B, 0}, {0x30B6, 0xFF7B, kVoiced},
    {0x30B7, 0xFF7C, 0}, {0x30B8, 0xFF7C, kVoiced}, {0x30B9, 0xFF7D, 0}, {0x30BA, 0xFF7D, kVoiced},
    {0x30BB, 0xFF7E, 0}, {0x30BC, 0xFF7E, kVoiced}, {0x30BD, 0xFF7F, 0}, {0x30BE, 0xFF7F, kVoiced},
    {0x30BF, 0xFF80, 0}, {0x30C0, 0xFF80, kVoiced}, {0x30C1, 0xFF81, 0}, {0x30C2, 0xFF81, kVoiced},
    {0x30C3, 0xFF6F, 0}, {0x30C4, 0xFF82, 0}, {0x30C5, 0xFF82, kVoiced}, {0x30C6, 0xFF83, 0},
    {0x30C7, 0xFF83, kVoiced}, {0x30C8, 0xFF84, 0}, {0x30C9, 0xFF84, kVoiced}, {0x30CA, 0xFF85, 0},
    {0x30CB, 0xFF86, 0}, {0x30CC, 0xFF87, 0}, {0x30CD, 0xFF88, 0}, {0x30CE, 0xFF89, 0},
    {0x30CF, 0xFF8A, 0}, {0x30D0, 0xFF8A, kVoiced}, {0x30D1, 0xFF8A, kSemiVoiced},
    {0x30D2, 0xFF8B, 0}, {0x30D3, 0xFF8B, kVoiced}, {0x30D4, 0xFF8B, kSemiVoiced},
    {0x30D5, 0xFF8C, 0}, {0x30D6, 0xFF8C, kVoiced}, {0x30D7, 0xFF8C, kSemiVoiced},
    {0x30D8, 0xFF8D, 0}, {0x30D9, 0xFF8D, kVoiced}, {0x30DA, 0xFF8D, kSemiVoiced},
    {0x30DB, 0xFF8E, 0}, {0x30DC, 0xFF8E, kVoiced}, {0x30DD, 0xFF8E, kSemiVoiced},
    {0x30DE, 0xFF8F, 0}, {0x30DF, 0xFF90, 0}, {0x30E0, 0xFF91, 0}, {0x30E1, 0xFF92, 0}, {0x30E2, 0xFF93, 0},
    {0x30E3, 0xFF6C, 0}, {0x30E4, 0xFF94, 0}, {0x30E5, 0xFF6D, 0}, {0x30E6, 0xFF95, 0}, {0x30E7, 0xFF6E, 0},
    {0x30E8, 0xFF96, 0}, {0x30E9, 0xFF97, 0}, {0x30EA, 0xFF98, 0}, {0x30EB, 0xFF99, 0}, {0x30EC, 0xFF9A, 0},
    {0x30ED, 0xFF9B, 0}, {0x30EF, 0xFF9C, 0}, {0x30F2, 0xFF66, 0}, {0x30F3, 0xFF9D, 0},
    {0x30F4, 0xFF73, kVoiced}, {0x30FB, 0xFF65, 0}, {0x30FC, 0xFF70, 0},
    {0x3164, 0xFFA0, 0},
    {0xFF5F, 0x2985, 0}, {0xFF60, 0x2986, 0},
    {0xFFE0, 0x00A2, 0}, {0xFFE1, 0x00A3, 0}, {0xFFE2, 0x00AC, 0}, {0xFFE3, 0x00AF, 0}, {0xFFE4, 0x00A6, 0},
    {0xFFE5, 0x00A5, 0}, {0xFFE6, 0x20A9, 0},
};

// The Hangul vowels U+314F..U+3163 in the half-width block, which skips two units after every six.
constexpr char16_t HangulVowel(char16_t c) {
    const unsigned i = c - 0x314F;
    // U+3155 has i = 6 and becomes 0xFFC2 + 6 + 2 = 0xFFCA, past the gap after 0xFFC7. The last
    // vowel, U+3163, has i = 20 and becomes 0xFFDC.
    return static_cast<char16_t>(0xFFC2 + i + (i / 6) * 2);
}

// Gives the narrow unit and its sound mark, 0 when there is none; no value means that the unit
// stays as it is.
std::optional<std::pair<char16_t, char16_t>> Map(char16_t c) {
    // Full-width A, U+FF21, becomes 0x20 + 0x21 = 0x41.
    if (c >= 0xFF01 && c <= 0xFF5E) return std::pair<char16_t, char16_t>(static_cast<char16_t>(c - 0xFF01 + 0x21), 0);
    if (c == 0x3000) return std::pair<char16_t, char16_t>(u' ', 0);
    if (c >= 0x3131 && c <= 0x314E) return std::pair<char16_t, char16_t>(static_cast<char16_t>(c - 0x3131 + 0xFFA1), 0);
    if (c >= 0x314F && c <= 0x3163) return std::pair<char16_t, char16_t>(HangulVowel(c), 0);
    const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), c,
                                      [](const Mapping& m, char16_t v) { return m.from < v; });
    // The search gives the first entry not below c, which may be the end or a neighbour: U+30EE
    // lands on the entry of U+30EF. The end has to be tested before the entry is read.
    if (it == std::end(kTable) || it->from != c) return std::nullopt;
    return std::pair<char16_t, char16_t>(it->to, it->mark);
}

// Equal neighbours fail too, so a new entry that is out of place or given twice stops the build.
constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].from >= kTable[i].from) return false;
    return true;
}
static_assert(Sorted(), "the half-width table is searched by halving");

}  // namespace

std::u16string ToHalfWidth(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (const auto m = Map(c)) {
            out += m->first;
            if (m->second) out += m->second;
        } else {
            out += c;
        }
    }
    // One voiced letter is enough to give back the whole text unmapped: U+FF21 followed by U+30AC
    // would become three units, so the full-width A stays as well.
    return out.size() > text.size() ? std::u16string(text) : out;
}
