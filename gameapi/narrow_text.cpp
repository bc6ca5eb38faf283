#include "gameapi/narrow_text.h"

#include <cstring>
#include <optional>

#include "platform/codepage.h"

std::string_view CutNarrow(uint32_t codePage, const char* text, uint32_t capacity) {
    if (!text || capacity == 0) return {};
    // Only as far as the limit is read: a caller's buffer need not be terminated past it.
    const size_t limit = capacity - 1;
    const size_t length = strnlen(text, size_t(limit) + 1);
    const std::string_view whole(text, length);
    return whole.substr(0, plat::NarrowCutPoint(codePage, whole, limit));
}

CZTWideText::CZTWideText(uint32_t codePage, const char* text, uint32_t capacity) noexcept : given_(text != nullptr) {
    if (!text) return;
    try {
        if (std::optional<std::u16string> wide = plat::CodePageToUtf16(codePage, CutNarrow(codePage, text, capacity)))
            wide_ = std::move(*wide);
    } catch (...) {
        wide_.clear();  // no memory for the text: it goes as the empty one
    }
}

char* CopyNarrowOut(uint32_t codePage, std::u16string_view text, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return out;
    const std::optional<std::string> narrow = plat::Utf16ToCodePage(codePage, text);
    const std::string_view whole = narrow ? std::string_view(*narrow) : std::string_view();
    const size_t kept = plat::NarrowCutPoint(codePage, whole, capacity - 1);
    if (kept) std::memcpy(out, whole.data(), kept);
    out[kept] = 0;
    return out;
}
