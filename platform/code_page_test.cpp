/*
 * Runs tables of strings through each conversion direction, then checks where a text may be cut.
 * Between them the tables cover UTF-8, a single-byte and a double-byte code page, and input that
 * has no counterpart on the other side.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

// The literal "a\x81" "b" is split because a hex escape takes in all hex digits that follow, and b
// is one.
TEST(CodePage, ConvertsNarrowToWide) {
    struct Case {
        uint32_t codePage;
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {plat::kCpAcp, "A\xC3\xA9", u"A\u00e9"},
        {plat::kCpUtf8, "\xE4\xB8\xAD", u"\u4e2d"},
        {1252, "\xE9\x80", u"\u00e9\u20ac"},
        {1252, "a\x81" "b", u"a\ufffdb"},  // 0x81 is not in code page 1252
        {936, "\xD6\xD0", u"\u4e2d"},
        {936, "x\xD6", u"x\ufffd"},         // a double-byte character cut short
    };
    for (const Case& c : cases) {
        // Names the code page in a failure, as all cases share the same expectation line.
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(plat::MultiByteToWide(c.codePage, c.narrow), c.wide);
    }
    // An unknown code page gives no value at all, which differs from an empty string.
    EXPECT_EQ(plat::MultiByteToWide(54321, "abc"), std::nullopt);
}

TEST(CodePage, ConvertsWideToNarrowWithADefaultCharacter) {
    struct Case {
        uint32_t codePage;
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {plat::kCpAcp, u"A\u00e9", "A\xC3\xA9"},
        {1252, u"\u00e9\u20ac", "\xE9\x80"},
        {1252, u"a\u4e2db", "a?b"},
        {1252, u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
        {936, u"\u4e2d", "\xD6\xD0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(plat::WideToMultiByte(c.codePage, c.wide), c.narrow);
    }
    EXPECT_EQ(plat::WideToMultiByte(54321, u"abc"), std::nullopt);
}

TEST(CodePage, CutsUtf8OnlyAtCharacterBoundaries) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD";  // a é 中
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 10), text.size());
    // Byte 2 is A9, the second half of é, so the cut falls back to 1 and drops the whole
    // character.
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 2), 1u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 3), 3u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 5), 3u);
    EXPECT_EQ(plat::NarrowCutPoint(plat::kCpAcp, text, 0), 0u);
    // Outside UTF-8 the limit itself is the cut.
    EXPECT_EQ(plat::NarrowCutPoint(1252, "abc", 2), 2u);
}

}  // namespace
