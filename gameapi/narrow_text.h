// The game-side API's narrow texts: zero-terminated char strings in the transport's code page (0 the
// system ANSI code page, 65001 UTF-8, others by number), converted to and from the UTF-16 of the
// call and event classes at the API's boundary. A capacity counts chars (bytes) and includes the
// terminator; a text is cut to capacity - 1 bytes at a character boundary, never inside a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-16 form of a narrow argument, cut to capacity - 1 bytes first. get() is null for a null
// argument (so a call that tells a given text from a missing one still can) and the converted text
// otherwise; a code page this system cannot convert gives the empty text.
class CZTWideText {
public:
    CZTWideText(uint32_t codePage, const char* text, uint32_t capacity) noexcept;
    const char16_t* get() const { return given_ ? wide_.c_str() : nullptr; }
    std::u16string_view view() const { return wide_; }

private:
    std::u16string wide_;
    bool given_ = false;
};

// Writes `text` in the code page into the capacity bytes at `out`: at most capacity - 1 bytes, cut at
// a character boundary, then a terminator. Nothing is written for a null buffer or capacity 0; a code
// page this system cannot convert writes the empty text. Returns `out`.
char* CopyNarrowOut(uint32_t codePage, std::u16string_view text, char* out, uint32_t capacity);

// The first `capacity` - 1 bytes of a narrow text (or all of it), cut at a character boundary.
std::string_view CutNarrow(uint32_t codePage, const char* text, uint32_t capacity);
