/*
 * Checks the text conversions for their results and for the buffer positions they touch. The
 * buffer tests fill an array with marks, run one function and compare the whole array, or the text
 * plus the marks behind it, so a write beyond the capacity shows up. Tests that depend on the ANSI
 * code page pin it with a scoped object, which makes them independent of the machine's setting.
 * The decoders return new strings and are checked with tables of input and expected text.
 */
#include "infra/text_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/codepage.h"
#include "platform/testing/golden.h"
#include "platform/text.h"

namespace {

// Destinations start filled with a mark so a test sees exactly which positions were written.
template <typename Char, std::size_t N>
std::array<Char, N> Marked() {
    std::array<Char, N> a;
    a.fill(Char('#'));
    return a;
}

// Takes the length from N, not from a terminator, so zeros and marks behind the text are compared
// too.
template <typename Char, std::size_t N>
std::basic_string<Char> All(const std::array<Char, N>& a) {
    return std::basic_string<Char>(a.data(), N);
}

std::string Z(std::string_view s) { return std::string(s); }  // keeps embedded zeros of a literal

TEST(StrNCopy, PadsWithZerosAndTerminatesWithinCapacity) {
    // The expected text covers the whole array: "a" with capacity 4 gives one letter, three zeros
    // and four marks. Capacity 0 stops right behind the terminator and does not pad, as the fourth
    // case shows.
    struct Case {
        const char* src;
        std::size_t capacity;
        std::string expected;  // all 8 positions after the copy
    } const cases[] = {
        {"abcdef", 4, Z({"abc\0####", 8})},
        {"a", 4, Z({"a\0\0\0####", 8})},
        {"abc", 1, Z({"\0#######", 8})},
        {"abc", 0, Z({"abc\0####", 8})},  // the caller guarantees the room
        {nullptr, 3, Z({"\0\0\0#####", 8})},
    };
    for (const auto& c : cases) {
        auto dest = Marked<char, 8>();
        EXPECT_EQ(StrNCopyA(dest.data(), c.src, c.capacity), dest.data());
        EXPECT_BYTES(All(dest), c.expected) << c.src << " " << c.capacity;
    }

    auto wide = Marked<char16_t, 4>();
    // Capacity 1 leaves room for the terminator alone, so the other three marks survive and can
    // serve the second copy into the same array.
    StrNCopyW(wide.data(), u"xyz", 1);
    EXPECT_EQ(All(wide), std::u16string(u"\0###", 4));
    StrNCopyW(wide.data(), u"xyz", 3);
    EXPECT_EQ(All(wide), std::u16string(u"xy\0#", 4));
}

// The text up to its terminator, and whether every position from `from` on still holds the mark.
template <typename Char, std::size_t N>
std::pair<std::basic_string<Char>, bool> TextAndUntouchedFrom(const std::array<Char, N>& a, std::size_t from) {
    bool untouched = true;
    for (std::size_t i = from; i < N; ++i) untouched = untouched && a[i] == Char('#');
    // Building the string from the bare pointer reads up to the first zero, so the function under
    // test must have written a terminator.
    return {std::basic_string<Char>(a.data()), untouched};
}

TEST(AnsiToWide, ConvertsAllOrNothing) {
    plat::ScopedAnsiCodePage ansi(1252);
    struct Case {
        const char* src;
        std::size_t capacity;
        std::u16string expected;
    } const cases[] = {
        {"abc", 4, u"abc"},
        {"abcd", 4, u""},  // never cut to "abc"
        {"", 4, u""},
        {"abc", 1, u""},
        {"caf\xE9", 0, u"caf\u00E9"},
    };
    for (const auto& c : cases) {
        auto dest = Marked<char16_t, 6>();
        EXPECT_EQ(AnsiToWide(dest.data(), c.src, c.capacity), dest.data());
        // A conversion that fails may still have written within its capacity, so marks are checked
        // only from there on. With capacity 0 they must begin right behind the terminator.
        const std::size_t room = c.capacity == 0 ? c.expected.size() + 1 : c.capacity;
        EXPECT_EQ(TextAndUntouchedFrom(dest, room), std::pair(c.expected, true)) << c.src << " " << c.capacity;
    }
    auto dest = Marked<char16_t, 6>();
    AnsiToWide(dest.data(), nullptr, 4);
    EXPECT_EQ(All(dest), u"######");
}

TEST(AnsiToWide, MultiByteAnsiTextFitsByUnitsNotBytes) {
    plat::ScopedAnsiCodePage ansi(65001);
    auto dest = Marked<char16_t, 4>();
    // Seven UTF-8 bytes become three units, one for the first character and a surrogate pair for
    // the second, so capacity 4 is exactly enough.
    AnsiToWide(dest.data(), "\xE4\xB8\xAD\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(All(dest), std::u16string(u"\u4E2D\U0001F600\0", 4));
}

TEST(WideToAnsi, ConvertsAllOrNothingWithTheDefaultChar) {
    plat::ScopedAnsiCodePage ansi(1252);
    // In code page 1252 the CJK character has no byte of its own and becomes "?", which still
    // counts as a successful conversion.
    struct Case {
        const char16_t* src;
        std::size_t capacity;
        std::string expected;
    } const cases[] = {
        {u"abc", 4, "abc"},
        {u"abc", 3, ""},
        {u"caf\u00E9", 5, "caf\xE9"},
        {u"a\u4E2D", 3, "a?"},
        {u"abc", 0, "abc"},
    };
    for (const auto& c : cases) {
        auto dest = Marked<char, 6>();
        EXPECT_EQ(WideToAnsi(dest.data(), c.src, c.capacity), dest.data());
        const std::size_t room = c.capacity == 0 ? c.expected.size() + 1 : c.capacity;
        EXPECT_EQ(TextAndUntouchedFrom(dest, room), std::pair(c.expected, true)) << c.capacity;
    }
    auto dest = Marked<char, 6>();
    WideToAnsi(dest.data(), nullptr, 4);
    EXPECT_EQ(All(dest), "######");
}

TEST(WideToAnsi, CapacityZeroIsSizedFromTheRealConversion) {
    // Three CJK units take nine bytes in UTF-8, beyond two bytes a unit.
    plat::ScopedAnsiCodePage ansi(65001);
    const char16_t* src = u"\u4E2D\u6587\u5B57";
    ASSERT_EQ(WideToAnsiSize(src), 10u);
    std::vector<char> dest(WideToAnsiSize(src));  // exact, so ASan sees any byte beyond
    WideToAnsi(dest.data(), src, 0);
    EXPECT_BYTES(dest, Z({"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\0", 10}));

    // Takes over from the UTF-8 setting while both objects live. The three characters now take two
    // bytes each, and with the terminator that makes 7.
    plat::ScopedAnsiCodePage dbcs(936);
    EXPECT_EQ(WideToAnsiSize(src), 7u);
    EXPECT_EQ(WideToAnsiSize(u""), 1u);
    EXPECT_EQ(WideToAnsiSize(nullptr), 1u);
}

TEST(Utf8Producers, ZeroTheBufferAndWriteWholeCharactersThatFit) {
    struct Case {
        const char16_t* src;
        std::size_t capacity;
        std::string expected;  // all 6 positions
    } const cases[] = {
        {u"\u00E9", 3, Z({"\xC3\xA9\0###", 6})},
        {u"ab", 5, Z({"ab\0\0\0#", 6})},
        {u"\u00E9", 2, Z({"\0\0####", 6})},          // no half character
        {u"a\u4E2Db", 4, Z({"a\0\0\0##", 6})},
        {u"\U0001F600", 6, Z({"\xF0\x9F\x98\x80\0\0", 6})},
        {u"abc", 1, Z({"\0#####", 6})},
        {u"abc", 0, Z({"######", 6})},               // writes nothing at all
        {nullptr, 2, Z({"\0\0####", 6})},
    };
    for (const auto& c : cases) {
        auto dest = Marked<char, 6>();
        EXPECT_EQ(WideToUtf8(dest.data(), c.src, c.capacity), dest.data());
        EXPECT_BYTES(All(dest), c.expected) << c.capacity;
    }

    plat::ScopedAnsiCodePage ansi(1252);
    auto dest = Marked<char, 8>();
    AnsiToUtf8(dest.data(), "caf\xE9", 7);
    EXPECT_BYTES(All(dest), Z({"caf\xC3\xA9\0\0#", 8}));
    // Same array again: capacity 5 leaves four bytes for text, and after "caf" the two-byte
    // character does not fit. Positions 5 and 6 are zero from the call before; only the last one
    // still holds the mark.
    AnsiToUtf8(dest.data(), "caf\xE9", 5);
    EXPECT_BYTES(All(dest), Z({"caf\0\0\0\0#", 8}));
}

TEST(Utf8ToWide, DecodesLenientlyAndStaysInsideItsInput) {
    // Some expected values by hand: C1 81 gives (1 << 6) | 1 = 0x41, and E4 41 42 gives 0x4000 |
    // 0x40 | 2 = 0x4042, because only the low six bits of a following byte are used. Literals such
    // as "\x80" "a" are split because the hexadecimal escape would otherwise take in the "a".
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } const cases[] = {
        {"three byte", "\xE4\xB8\xAD", u"\u4E2D"},
        {"two byte", "\x61\xC3\xA9", u"a\u00E9"},
        {"overlong", "\xC1\x81", u"A"},
        {"continuation not checked", "\xE4\x41\x42", u"\u4042"},
        {"four byte to a pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"beyond U+10FFFF", "\xF7\xBF\xBF\xBFx", u"\uFFFDx"},
        {"lone continuation", "\x80" "a", u"\uFFFDa"},
        {"no lead byte", "\xF8\xFF" "a", u"\uFFFD\uFFFDa"},
        {"cut by the terminator", std::string("a\xE4\xB8\0b", 5), u"a\uFFFD"},
        {"U+0000 ends the text", "a\xC0\x80" "b", u"a"},
        {"zero byte ends the text", std::string("ab\0cd", 5), u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(std::string_view(c.bytes)), c.expected) << c.name;

    EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD"), u"\u4E2D");
    EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), u"");
    // Cut at the very end of a buffer that has no terminator: ASan reports any read beyond.
    for (const std::vector<char>& bytes : {std::vector<char>{'\xE4', '\xB8'}, std::vector<char>{'\xF0'}}) {
        // The cut sequence gives one replacement character, however many of its bytes are present.
        EXPECT_EQ(Utf8ToWide(std::string_view(bytes.data(), bytes.size())), u"\uFFFD");
    }
}

TEST(UnescapeLineBreaks, ReplacesEscapesAndKeepsATrailingBackslash) {
    // The last input is given its length of 4, so its embedded zero and the escape behind it
    // really reach the function.
    struct Case {
        std::u16string in, expected;
    } const cases[] = {
        {u"a\\nb", u"a\nb"},
        {u"\\\\", u"\\"},
        {u"\\r\\n", u"\r\n"},
        {u"\\t\\\"", u"t\""},
        {u"a\\", u"a\\"},
        {{u"a\0\\n", 4}, u"a"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnescapeLineBreaks(c.in), c.expected);
}

TEST(DecodeXmlEntities, DecodesNamesAndNumbers) {
    // Expected texts that consist of a zero unit carry an explicit length, since a plain u"\0"
    // would build an empty string and hide the difference from a rejected entity. In "&#x0x42;"
    // the number reader accepts a second 0x of its own, so the result is 0x42.
    struct Case {
        std::u16string in, expected;
    } const cases[] = {
        {u"&lt;b&gt;", u"<b>"},
        {u"&amp;&quot;&apos;", u"&\"'"},
        {u"&#65;&#x41;", u"AA"},
        {u"&#65601;", u"A"},                          // low 16 bits
        {u"&#X41;", {u"\0", 1}},                      // decimal, no digit read
        {u"&#x;", {u"\0", 1}},
        {u"&# 66z;", u"B"},                           // white space skipped, stops at z
        {u"&#-65471;", u"A"},                         // -65471 & 0xFFFF = 0x41
        {u"&#99999999999;", u"\uFFFF"},               // saturates at the 32-bit maximum
        {u"&#x0x42;", u"B"},
        {u"x&nbsp;y", u""},
        {u"&AMP;", u""},
        {u"a&;b", u""},
        {u"a &lt unfinished", u"a &lt unfinished"},
        {u"&lt;&", u"<&"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeXmlEntities(c.in), c.expected) << plat::Narrow(c.in);
}

TEST(IsHexString, AcceptsAPrefixAndUpTo256Positions) {
    const std::string d256(256, 'f');
    // The bound of 256 counts positions with the prefix included: 0x leaves room for 254 digits
    // and a minus for 255. A limit stops the check early, so "12g" passes at limit 2, and 257
    // digits pass at limit 256. At limit 2 "0x" is not taken as a prefix, and its x fails as a
    // digit.
    struct Case {
        std::string text;
        std::size_t limit;
        int expected;
    } const cases[] = {
        {"", 0, 1},       {"-", 0, 1},        {"0x", 0, 1},      {"1aF", 0, 1},
        {"-ff", 0, 1},    {"0X1A", 0, 0},     {"-0x1", 0, 0},    {"12g", 0, 0},
        {"0x", 2, 0},     {"1a", 2, 1},       {"12g", 2, 1},     {"0x1", 3, 1},
        {d256, 0, 1},     {d256 + "f", 0, 0}, {d256 + "f", 256, 1},
        {"0x" + std::string(254, 'a'), 0, 1}, {"0x" + std::string(255, 'a'), 0, 0},
        {"-" + std::string(255, 'a'), 0, 1},  {"-" + std::string(256, 'a'), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHexStringA(c.text.c_str(), c.limit), c.expected) << c.text << " " << c.limit;
        // The inputs are plain ASCII, so widening them char by char gives the same text in UTF-16.
        const std::u16string wide(c.text.begin(), c.text.end());
        EXPECT_EQ(IsHexStringW(wide.c_str(), c.limit), c.expected) << c.text << " " << c.limit;
    }
    EXPECT_EQ(IsHexStringA(nullptr, 0), 0);
    // A limit below 3 never looks at the second character, so a 1-character buffer is enough.
    const char one[1] = {'0'};
    EXPECT_EQ(IsHexStringA(one, 1), 1);
}

}  // namespace
