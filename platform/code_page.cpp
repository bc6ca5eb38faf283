/*
 * Converts between code-page bytes and UTF-16, by the UTF-8 helpers for the two UTF-8 numbers and
 * by iconv for the others. Both directions share the loop in Converter::Run and differ in the
 * replacement they append and in how much bad input they step over. Each call opens its own
 * converter, so no shift state passes from one text to the next.
 */
#include "platform/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <string>

#include "platform/text.h"

static_assert(std::endian::native == std::endian::little, "UTF-16LE is handed to iconv as char16_t");

namespace plat {
namespace {

bool IsUtf8(uint32_t codePage) { return codePage == kCpAcp || codePage == kCpUtf8; }

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as -1, not null. Callers ask this before Run, and the destructor
    // before closing.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of [in, in + size); `skip(in, left)` gives how many input bytes a character
    // that does not convert covers, `bad` is appended in its place.
    template <class Skip>
    std::string Run(const char* in, size_t size, std::string_view bad, Skip skip) {
        std::string out;
        char buffer[1024];
        char* inPtr = const_cast<char*>(in);
        size_t inLeft = size;
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            // iconv moves both pointers even when it fails, so what it converted before stopping
            // is kept before the error is looked at.
            out.append(buffer, size_t(outPtr - buffer));
            if (r != static_cast<size_t>(-1)) continue;
            // The buffer is full, not the input bad: the next round goes on from inPtr with the
            // buffer empty.
            if (errno == E2BIG) continue;
            // EILSEQ or a sequence cut short at the end (EINVAL): one replacement, then go on.
            const size_t n = std::min(inLeft, skip(inPtr, inLeft));
            // Both skips give at least 1 and inLeft is above 0, so each failure makes progress and
            // the loop ends.
            inPtr += n;
            inLeft -= n;
            out.append(bad);
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A null input makes iconv write the bytes that return a stateful encoding to its initial
        // state.
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, size_t(outPtr - buffer));
        return out;
    }

private:
    iconv_t cd_;
};

std::string CharsetName(uint32_t codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::optional<std::u16string> MultiByteToWide(uint32_t codePage, std::string_view text) {
    if (IsUtf8(codePage)) return Utf8ToUtf16(text);
    Converter converter("UTF-16LE", CharsetName(codePage).c_str());
    if (!converter.ok()) return std::nullopt;
    const char16_t replacement = kReplacementChar;
    const std::string bytes =
        converter.Run(text.data(), text.size(), {reinterpret_cast<const char*>(&replacement), 2},
                      [](const char*, size_t) { return size_t(1); });
    std::u16string wide(bytes.size() / 2, u'\0');
    bytes.copy(reinterpret_cast<char*>(wide.data()), wide.size() * 2);
    return wide;
}

std::optional<std::string> WideToMultiByte(uint32_t codePage, std::u16string_view text) {
    if (IsUtf8(codePage)) return Utf16ToUtf8(text);
    Converter converter(CharsetName(codePage).c_str(), "UTF-16LE");
    if (!converter.ok()) return std::nullopt;
    return converter.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, "?",
                         [](const char* at, size_t left) {
                             const char16_t unit = char16_t(uint8_t(at[0]) | uint8_t(at[1 % left]) << 8);
                             // A high surrogate with its partner behind it is passed as one
                             // character: D83D DE00 skips 4 bytes and yields one "?", not two. A
                             // high surrogate that ends the text skips 2.
                             return unit >= 0xD800 && unit < 0xDC00 && left >= 4 ? size_t(4) : size_t(2);
                         });
}

size_t NarrowCutPoint(uint32_t codePage, std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    if (!IsUtf8(codePage)) return limit;
    // The text is longer than the limit here, so text[cut] exists. For 61 C3 A9 E4 B8 AD and limit
    // 5, AD and B8 are continuation bytes and the cut stops at 3, before E4.
    size_t cut = limit;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;  // text[cut] starts the next character
    return cut;
}

}  // namespace plat
