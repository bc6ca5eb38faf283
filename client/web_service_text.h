// Texts of the exchanges with the maker's web services: query values cut to a bound, and numbers
// in replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text as one query value (config/report_text.h EscapeQueryValue) of at most `units` units,
// cut between whole characters, so that neither a character nor an escape is split.
std::u16string EscapeQueryValueWithin(std::u16string_view text, std::size_t units);

// A decimal integer with an optional sign and blanks around it that fits in 32 bits; false, leaving
// `out` alone, for anything else. Result codes are read this way: a blank or malformed code would
// otherwise read as 0, which means success.
bool ReadReplyDecimal(std::u16string_view text, int32_t& out);
