// Texts of the note web service and of what the library hands the host: the note escapes, the clan
// block of a note, JSON string escaping and the name hash that spreads names over partitions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", "\" -> "\\", in that order; Unescape undoes them
// in the reverse order. The escaped text is not fit for a query string as it stands.
std::u16string EscapeNoteText(std::u16string_view text);
std::u16string UnescapeNoteText(std::u16string_view text);

inline constexpr char16_t kClanInfoMarker[] = u"%$#@!";
inline constexpr char16_t kClanInfoSeparator[] = u"$#%";
// The text before the marker, then the clan data after it laid out as a block of six labelled
// lines (name, level, master, wins, losses, absences); fields a short block lacks stay empty. A
// text without the marker comes back unchanged, and data without the separator adds nothing.
std::u16string FormatClanInfoText(std::u16string_view text);

// Appends the text as the inside of a JSON string: quote, backslash and every control character
// below U+0020 escaped (\b \t \n \f \r by name, the others as \u00XX). 0, appending nothing,
// without a text.
int EscapeJsonText(const char16_t* text, std::u16string& out);

// 0..127: the locale's partition of a name, of its first 255 units, whatever their case.
uint8_t NameHash(std::u16string_view name);
