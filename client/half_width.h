// The half-width form of a text, as sign-in names are sent: full-width ASCII and the ideographic
// space become ASCII, full-width signs their narrow forms, katakana and Hangul letters their
// half-width forms (a voiced katakana becomes the letter and its sound mark). Everything else stays.
#pragma once

#include <string>
#include <string_view>

// The mapped text; the text unchanged when it is empty or when mapping would make it longer (a
// voiced katakana), as the mapping into a buffer of the text's own length fails then.
std::u16string ToHalfWidth(std::u16string_view text);
