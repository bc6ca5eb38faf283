// Wide text of this system is UTF-16 (char16_t); narrow text is UTF-8 unless a code page says otherwise.
//
// UTF-8 <-> UTF-16 here is strict and bounded: every decoder reads only inside the view it is given.
// A malformed UTF-8 sequence (stray continuation byte, overlong form, surrogate code point, value above
// U+10FFFF, sequence cut short) yields one U+FFFD for its maximal bad prefix; an unpaired surrogate in
// UTF-16 yields U+FFFD in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr char16_t kReplacementChar = 0xFFFD;

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Units before the first zero unit; reads at most `limit` units.
std::size_t Utf16Length(const char16_t* text, std::size_t limit = static_cast<std::size_t>(-1));

// Convenience for literals and tests: u"..." already is UTF-16; this is for narrow ASCII/UTF-8 text.
inline std::u16string Widen(std::string_view utf8) { return Utf8ToUtf16(utf8); }
inline std::string Narrow(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

// The small letter of a capital Latin, Greek or Cyrillic letter; any other unit as it is.
char16_t FoldCase(char16_t c);
// Texts that differ only in the case of such letters.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace plat
