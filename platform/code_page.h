// Narrow text in a numbered code page <-> UTF-16. The system ANSI code page (0) is UTF-8 here, as is
// 65001; any other number n goes through iconv's "CPn". What a code page cannot hold becomes '?'
// (narrow) or U+FFFD (wide), as the system's converters do without flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

inline constexpr uint32_t kCpAcp = 0;
inline constexpr uint32_t kCpUtf8 = 65001;

// Null for a code page this system does not know.
std::optional<std::u16string> MultiByteToWide(uint32_t codePage, std::string_view text);
std::optional<std::string> WideToMultiByte(uint32_t codePage, std::u16string_view text);

// The length of the longest prefix of `text`, at most `limit` bytes, that ends on a character
// boundary of the code page's output (UTF-8 lead bytes are respected; other code pages cut bytes).
size_t NarrowCutPoint(uint32_t codePage, std::string_view text, size_t limit);

}  // namespace plat
