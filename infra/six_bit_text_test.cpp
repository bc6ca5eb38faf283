/*
 * Encodes known byte strings and decodes them back, then tries texts the decoder must refuse, and
 * checks alphabet validity at compile time.
 */
#include "infra/six_bit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace {

// Takes a string, so a literal passed in ends at its first zero byte.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SixBitText, StandardBase64WithoutPadding) {
    struct Case {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"", u""}, {"M", u"TQ"}, {"Ma", u"TWE"}, {"Man", u"TWFu"}, {"Many", u"TWFueQ"},
        {"\xff\xff\xff\xff\xff\xff", u"////////"}, {"\x01\x23\x45\x67\x89\xab", u"ASNFZ4mr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto bytes = Bytes(c.bytes);
        EXPECT_EQ(EncodeSixBitText(bytes.data(), bytes.size(), kBase64Alphabet), c.text);
        // Filled with 0xAA so that a byte the decoder fails to write shows up in the comparison.
        std::vector<uint8_t> back(SixBitByteLength(std::u16string_view(c.text).size()), 0xAA);
        ASSERT_TRUE(DecodeSixBit(c.text, kBase64Alphabet, back.data()));
        EXPECT_EQ(back, bytes);
    }
}

TEST(SixBitText, RefusesWhatNoBytesGive) {
    uint8_t out[8];
    // The first two have impossible lengths, the rest a character outside the alphabet. U+0146 has
    // the low byte of "F", so cutting it to 8 bits would wrongly accept it as "TWFu".
    for (const char16_t* text : {u"T", u"TWFue", u"TW=u", u"TW\u00c4u", u"TW\u0146u", u"TW u"}) {
        SCOPED_TRACE(std::string(text, text + std::u16string_view(text).size()));
        EXPECT_FALSE(DecodeSixBit(text, kBase64Alphabet, out));
    }
    // Padding bits are not checked: "TR" and "TQ" both read as "M".
    ASSERT_TRUE(DecodeSixBit(u"TR", kBase64Alphabet, out));
    EXPECT_EQ(out[0], 'M');
}

// An alphabet with a repeated or unprintable character is seen as such at compile time.
static_assert(kBase64Alphabet.valid);
// The second character repeats "A" where "B" belongs.
static_assert(!SixBitAlphabet{"AACDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"}.valid);
static_assert(!SixBitAlphabet{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+ "}.valid);

}  // namespace
