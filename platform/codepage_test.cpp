/*
 * Checks the code page conversions against fixed byte strings and UTF-16 texts, so the expected
 * values also depend on the tables of the iconv the tests run with. The allocating forms carry
 * most cases; the span forms come in where the reported status and size matter. What code page 0
 * means depends on the environment's locale, so a test that needs a known meaning holds a
 * ScopedAnsiCodePage, which changes it for the whole process until the guard is destroyed.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/testing/golden.h"

namespace {

// A row must hold in both directions, so `bytes` has to be the exact encoding the converter writes
// for `text`, not merely one it can read.
struct RoundTrip {
    uint32_t codePage;
    std::string bytes;
    std::u16string text;
};

TEST(CodePage, ConvertsBothWaysByNumber) {
    // A trail byte may lie in the ASCII range: in the 932 row "\x96{" is the bytes 96 7B, one
    // character.
    const RoundTrip cases[] = {
        {65001, "a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9\U0001F600"},
        {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        {1254, "\xFD", u"\u0131"},
        {1258, "\xCC", u"\u0300"},
        {874, "\xA1", u"\u0E01"},
        {932, "a\x93\xFA\x96{", u"a\u65E5\u672C"},
        {936, "\xD6\xD0", u"\u4E2D"},
        {949, "\xC7\xD1", u"\uD55C"},
        {950, "\xA4\xA4", u"\u4E2D"},
        {50220, "a\x1B$BF|\x1B(B", u"a\u65E5"},  // stateful: ends in the initial shift state
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat::IsCodePageAvailable(c.codePage)) << c.codePage;
        EXPECT_EQ(plat::CodePageToUtf16(c.codePage, c.bytes), c.text) << c.codePage;
        const auto bytes = plat::Utf16ToCodePage(c.codePage, c.text);
        // The dereference below needs a value, so a missing one has to end the test here.
        ASSERT_TRUE(bytes.has_value()) << c.codePage;
        EXPECT_BYTES(*bytes, c.bytes) << c.codePage;
    }
}

TEST(CodePage, WhatTheCodePageCannotHoldBecomesItsDefaultChar) {
    const std::u16string unpaired{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_EQ(plat::Utf16ToCodePage(1252, u"a\u4E2Db"), "a?b");
    // The converter stops at the high surrogate in[1]; as a low one follows, both units are
    // skipped after a single "?".
    EXPECT_EQ(plat::Utf16ToCodePage(1252, u"a\U0001F600b"), "a?b");  // one per character, not per unit
    EXPECT_EQ(plat::Utf16ToCodePage(1252, unpaired), "a?b?");
    EXPECT_EQ(plat::Utf16ToCodePage(932, u"\u00E9\u65E5"), "?\x93\xFA");
    // The default character leaves a stateful code page's double-byte mode first.
    EXPECT_BYTES(*plat::Utf16ToCodePage(50220, u"\u65E5\u00E9"), std::string("\x1B$BF|\x1B(B?"));
    // The literal is split because "b" would otherwise be read as another digit of the \xBD
    // escape.
    EXPECT_EQ(plat::Utf16ToCodePage(65001, unpaired), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    EXPECT_EQ(plat::CodePageDefaultChar(1252), "?");
    EXPECT_EQ(plat::CodePageDefaultChar(932), "?");
    EXPECT_EQ(plat::CodePageDefaultChar(65001), "\xEF\xBF\xBD");
}

TEST(CodePage, BytesThatAreNotTextBecomeReplacementChars) {
    // The lone 0x93 gives EINVAL, which ends the loop after one U+FFFD; 0x81 in the next case
    // gives EILSEQ, so only that byte is skipped and "b" still converts.
    EXPECT_EQ(plat::CodePageToUtf16(932, "a\x93"), u"a\uFFFD");         // lead byte cut by the end
    EXPECT_EQ(plat::CodePageToUtf16(1252, "a\x81" "b"), u"a\uFFFDb");   // unassigned in 1252
    EXPECT_EQ(plat::CodePageToUtf16(65001, "a\xC3"), u"a\uFFFD");
}

TEST(CodePage, SpanFormsReportTheSizeTheyNeed) {
    char16_t wide[8];
    // With an empty span the output only counts from the start: 5 bytes in, 3 units needed.
    const auto measured = plat::CodePageToUtf16(932, "a\x93\xFA\x96{", std::span<char16_t>());
    EXPECT_EQ(measured.status, plat::ConvertStatus::kTooSmall);
    EXPECT_EQ(measured.size, 3u);
    // Two units land in `wide` and the third is counted through the scratch buffer, 2 + 1 = 3.
    const auto small = plat::CodePageToUtf16(932, "a\x93\xFA\x96{", std::span<char16_t>(wide, 2));
    EXPECT_EQ(small.status, plat::ConvertStatus::kTooSmall);
    EXPECT_EQ(small.size, 3u);
    const auto exact = plat::CodePageToUtf16(932, "a\x93\xFA\x96{", std::span<char16_t>(wide, 3));
    EXPECT_EQ(exact.status, plat::ConvertStatus::kOk);
    EXPECT_EQ(std::u16string(wide, 3), u"a\u65E5\u672C");

    // Larger than the scratch buffer that counts past the end of the span.
    const std::u16string big(1000, u'\u65E5');
    // 4 bytes fit here; the other 1996 pass through the 256-byte scratch buffer in eight rounds.
    char narrow[4];
    const auto counted = plat::Utf16ToCodePage(932, big, std::span<char>(narrow));
    EXPECT_EQ(counted.status, plat::ConvertStatus::kTooSmall);
    EXPECT_EQ(counted.size, 2000u);
    // Nothing is needed, so even an empty span is large enough: 0 <= 0 gives kOk.
    const auto empty = plat::Utf16ToCodePage(932, u"", std::span<char>());
    EXPECT_EQ(empty.status, plat::ConvertStatus::kOk);
    EXPECT_EQ(empty.size, 0u);
}

TEST(CodePage, UnknownNumbersAreReported) {
    // 12345 is not in the table, so iconv is asked for "CP12345"; the failed open is cached for
    // each direction like a good one.
    EXPECT_FALSE(plat::IsCodePageAvailable(12345));
    EXPECT_FALSE(plat::CodePageToUtf16(12345, "a").has_value());
    EXPECT_FALSE(plat::Utf16ToCodePage(12345, u"a").has_value());
    EXPECT_EQ(plat::Utf16ToCodePage(12345, u"a", std::span<char>()).status, plat::ConvertStatus::kUnknownCodePage);
    EXPECT_EQ(plat::CodePageDefaultChar(12345), "");
}

TEST(CodePage, ZeroStandsForTheSystemAnsiCodePage) {
    // Taken before a guard exists, to compare with once both are gone.
    const uint32_t system = plat::SystemAnsiCodePage();
    EXPECT_NE(system, 0u);
    EXPECT_TRUE(plat::IsCodePageAvailable(plat::kCpAcp));
    {
        plat::ScopedAnsiCodePage ansi(1251);
        EXPECT_EQ(plat::ResolveCodePage(plat::kCpAcp), 1251u);
        EXPECT_EQ(plat::CodePageToUtf16(plat::kCpAcp, "\xCF"), u"\u041F");
        {
            // Guards nest: this one saves 1251 and puts it back, so they must end in reverse
            // order.
            plat::ScopedAnsiCodePage inner(65001);
            EXPECT_EQ(plat::CodePageToUtf16(plat::kCpAcp, "\xD0\x9F"), u"\u041F");
        }
        EXPECT_EQ(plat::SystemAnsiCodePage(), 1251u);
    }
    EXPECT_EQ(plat::SystemAnsiCodePage(), system);
    EXPECT_EQ(plat::ResolveCodePage(932), 932u);
}

TEST(CodePage, CutsUtf8OnlyAtCharacterBoundaries) {
    const plat::ScopedAnsiCodePage ansi(plat::kCpUtf8);
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD";  // a, e-acute, a CJK character
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 10), text.size());
    // Byte 2 is a continuation byte, so the cut moves back to 1, where the two-byte character
    // starts. A limit of 5 moves back over bytes 5 and 4 to 3.
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 2), 1u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 3), 3u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 5), 3u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 0), 0u);
    EXPECT_EQ(plat::NarrowCutPoint(1252, "abc", 2), 2u);
}

TEST(CodePage, CutsDoubleByteCodePagesOnlyAtCharacterBoundaries) {
    struct Case {
        uint32_t codePage;
        std::string text;  // "a", then two double-byte characters
    };
    const Case cases[] = {
        {949, "a\xB0\xA1\xB3\xAA"},  // a, two Hangul syllables
        {932, "a\x82\xA0\x82\xA2"},  // a, two Hiragana
        {936, "a\xC4\xE3\xBA\xC3"},  // a, two Han characters
    };
    std::string missing;  // the code pages iconv lacks here: their rows are skipped, and the test says so
    for (const Case& c : cases) {
        // An unavailable code page is cut at the limit itself, so its row would fail with 4 where
        // 3 is expected.
        if (!plat::IsCodePageAvailable(c.codePage)) {
            missing += " " + std::to_string(c.codePage);
            continue;
        }
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(plat::NarrowCutPoint(c.codePage, c.text, 5), 5u);
        // The limit leaves "a", one whole character and a lone lead byte; iconv stops with 1 byte
        // left, and 4 - 1 = 3.
        EXPECT_EQ(plat::NarrowCutPoint(c.codePage, c.text, 4), 3u);
        EXPECT_EQ(plat::NarrowCutPoint(c.codePage, c.text, 3), 3u);
        EXPECT_EQ(plat::NarrowCutPoint(c.codePage, c.text, 2), 1u);
        EXPECT_EQ(plat::NarrowCutPoint(c.codePage, c.text, 1), 1u);
    }
    // A single-byte ASCII run keeps every byte.
    EXPECT_EQ(plat::NarrowCutPoint(949, "abcdef", 4), 4u);
    // Skipping comes last, so the rows that iconv supports have been checked by then.
    if (!missing.empty()) GTEST_SKIP() << "iconv has no code page" << missing << ": their rows did not run";
}

}  // namespace
