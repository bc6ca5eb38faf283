/*
 * Both directions shift input into the low end of a 32-bit accumulator and take finished groups
 * from the top of its `pending` bits. Bits already written are not cleared; the mask or the cast
 * to a byte drops them.
 */
#include "infra/six_bit_text.h"

void EncodeSixBit(const uint8_t* bytes, std::size_t size, const SixBitAlphabet& alphabet, char16_t* out) {
    uint32_t bits = 0;  // the last `pending` bits are not written yet
    unsigned pending = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits = bits << 8 | bytes[i];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            *out++ = alphabet.chars[(bits >> pending) & 63];
        }
    }
    // For the single byte 0x4D, "T" is out and the bits 01 remain; shifted to 010000 they give
    // "Q".
    if (pending > 0) *out = alphabet.chars[(bits << (6 - pending)) & 63];
}

std::u16string EncodeSixBitText(const uint8_t* bytes, std::size_t size, const SixBitAlphabet& alphabet) {
    std::u16string text(SixBitTextLength(size), u'\0');
    EncodeSixBit(bytes, size, alphabet, text.data());
    return text;
}

bool DecodeSixBit(std::u16string_view text, const SixBitAlphabet& alphabet, uint8_t* out) {
    // Five characters would hold 3 bytes, but 3 bytes make 4 characters, so length 5 is refused.
    if (SixBitTextLength(SixBitByteLength(text.size())) != text.size()) return false;
    uint32_t bits = 0;
    unsigned pending = 0;
    for (const char16_t c : text) {
        // The bound comes first because the table covers only 128 codes.
        const uint8_t value = c < alphabet.inverse.size() ? alphabet.inverse[c] : SixBitAlphabet::kNone;
        if (value == SixBitAlphabet::kNone) return false;
        bits = bits << 6 | value;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            *out++ = static_cast<uint8_t>(bits >> pending);
        }
    }
    return true;
}
