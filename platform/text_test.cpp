/*
 * Checks the strict UTF-8 and UTF-16 conversions and the bounded length count against fixed
 * values. The malformed cases pin how many U+FFFD come out, not merely that one does.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf8ToUtf16, DecodesWellFormedAndReplacesMalformed) {
    // Literals such as "\x80" "a" are split because a hex escape takes in every hex digit after
    // it. The embedded zero needs an explicit length, or the string would end there.
    const Utf8Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two byte", "\x61\xC3\xA9", u"a\u00E9"},
        {"three byte", "\xE4\xB8\xAD", u"\u4E2D"},
        {"four byte to a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"lone continuation", "\x80" "a", u"\uFFFDa"},
        {"overlong two byte", "\xC1\x81", u"\uFFFD\uFFFD"},
        {"overlong three byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate code point", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "a\xE4\xB8", u"a\uFFFD"},
        {"cut before ascii", "\xF0\x9F" "b", u"\uFFFDb"},
        {"lead F5", "\xF5", u"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(plat::Utf16ToUtf8(u"a\u00E9\u4E2D"), "a\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(plat::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // The unit after an unpaired surrogate must survive.
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'x'}), "\xEF\xBF\xBDx");
}

TEST(Utf16Length, StopsAtZeroOrLimit) {
    const char16_t text[] = u"abc";
    EXPECT_EQ(plat::Utf16Length(text), 3u);
    // The limit wins when it comes before the zero.
    EXPECT_EQ(plat::Utf16Length(text, 2), 2u);
}

}  // namespace
