// Bytes as text of 6-bit groups: the bytes read as one bit string, most significant bit first, cut
// into groups of 6 bits, each group one character of a 64-character alphabet. The last group is
// padded with zero bits; there are no padding characters, so n bytes give ceil(8n / 6) characters
// and a text whose length no byte count gives is refused. Padding bits are not checked on reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An alphabet with its inverse; `valid` when it is 64 distinct printable ASCII characters.
struct SixBitAlphabet {
    explicit constexpr SixBitAlphabet(const char (&text)[65]) {
        inverse.fill(kNone);
        valid = text[64] == '\0';
        for (uint8_t i = 0; i < 64; ++i) {
            const auto c = static_cast<uint8_t>(text[i]);
            chars[i] = static_cast<char16_t>(c);
            if (c <= 0x20 || c >= 0x7F || inverse[c] != kNone) valid = false;
            else inverse[c] = i;
        }
    }
    static constexpr uint8_t kNone = 0xFF;
    std::array<char16_t, 64> chars{};
    std::array<uint8_t, 128> inverse{};  // kNone for a character outside the alphabet
    bool valid = false;
};

// The standard Base64 alphabet.
inline constexpr SixBitAlphabet kBase64Alphabet{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"};

constexpr std::size_t SixBitTextLength(std::size_t bytes) { return (bytes * 8 + 5) / 6; }
// The byte count of a text of `chars` characters; only meaningful when SixBitTextLength gives `chars` back.
constexpr std::size_t SixBitByteLength(std::size_t chars) { return chars * 6 / 8; }

// Writes SixBitTextLength(size) characters to `out`.
void EncodeSixBit(const uint8_t* bytes, std::size_t size, const SixBitAlphabet& alphabet, char16_t* out);
std::u16string EncodeSixBitText(const uint8_t* bytes, std::size_t size, const SixBitAlphabet& alphabet);
// Writes SixBitByteLength(text.size()) bytes to `out`; false (out partly written) for a character
// outside the alphabet or a length that no byte count gives.
bool DecodeSixBit(std::u16string_view text, const SixBitAlphabet& alphabet, uint8_t* out);
