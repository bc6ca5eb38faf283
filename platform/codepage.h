// Narrow text in a code page, named by its number, to and from UTF-16.
//
// Code page 0 stands for the system ANSI code page: the charset of the C library's locale as the
// environment sets it (LC_ALL, LC_CTYPE, LANG), read once without touching the process locale. The
// plain C/POSIX locale (ASCII) counts as UTF-8, as does a charset that has no number here. 65001 is
// UTF-8, converted by platform/text.h; every other number goes through iconv.
//
// Conversions behave as the system's converters do without flags:
// - to UTF-16, a byte sequence that is not valid in the code page gives one U+FFFD;
// - from UTF-16, a character the code page cannot hold (and an unpaired surrogate) gives the code
//   page's default character once.
// They write only inside the output span they are given and report when it is too small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plat {

inline constexpr uint32_t kCpAcp = 0;
inline constexpr uint32_t kCpUtf8 = 65001;

// The number code page 0 stands for.
uint32_t SystemAnsiCodePage();

// Resolves 0 to the system ANSI code page; every other number stands for itself.
uint32_t ResolveCodePage(uint32_t codePage);

// Whether conversions in this code page are possible here.
bool IsCodePageAvailable(uint32_t codePage);

// The bytes of the character that stands in for what the code page cannot hold ("?" for the
// legacy code pages, U+FFFD for the Unicode ones); empty when the code page is not available.
std::string CodePageDefaultChar(uint32_t codePage);

enum class ConvertStatus {
    kOk,
    kTooSmall,         // the output span cannot hold the whole text; `size` is what it needs
    kUnknownCodePage,  // nothing was written
};

struct ConvertResult {
    ConvertStatus status;
    std::size_t size;  // units or bytes produced (kOk) or needed (kTooSmall); no terminator counted
};

// Converts the whole input into `out`. With kTooSmall the span's contents are unspecified; call
// with an empty span to measure.
ConvertResult CodePageToUtf16(uint32_t codePage, std::string_view in, std::span<char16_t> out);
ConvertResult Utf16ToCodePage(uint32_t codePage, std::u16string_view in, std::span<char> out);

// Allocating forms; nullopt when the code page is not available.
std::optional<std::u16string> CodePageToUtf16(uint32_t codePage, std::string_view in);
std::optional<std::string> Utf16ToCodePage(uint32_t codePage, std::u16string_view in);

// The length of the longest prefix of `text`, at most `limit` bytes, that ends on a character
// boundary: no code page's character is cut in two (a double-byte character of 932, 936, 949 or
// 950 stays whole, as a UTF-8 sequence does); a code page that is not available is cut at `limit`.
std::size_t NarrowCutPoint(uint32_t codePage, std::string_view text, std::size_t limit);

// Makes code page 0 stand for `codePage` while it lives; for tests that need a known ANSI code page.
// Not for use while other threads convert.
class ScopedAnsiCodePage {
public:
    explicit ScopedAnsiCodePage(uint32_t codePage);
    ~ScopedAnsiCodePage();
    ScopedAnsiCodePage(const ScopedAnsiCodePage&) = delete;
    ScopedAnsiCodePage& operator=(const ScopedAnsiCodePage&) = delete;

private:
    uint32_t previous_;
};

}  // namespace plat
