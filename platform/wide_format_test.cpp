/*
 * Runs the printf-style formatter and the numbered-insert formatter over tables of formats,
 * arguments and expected texts, and checks how width and precision are bounded. The tables hand
 * each row's arguments over as one vector through the functions ending in Args, while single
 * expectations call the variadic forms with typed values. A failing row prints its own format, so
 * it can be found in its table.
 */
#include "platform/wide_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace {

// One table row. The arguments are a vector, so rows of the same table can differ in the number
// and kinds of their arguments, down to none.
struct Case {
    std::u16string format;
    std::vector<plat::FormatArg> args;
    std::u16string expected;
};

TEST(FormatWide, FollowsTheWideRuntimeFormats) {
    const std::u16string name = u"Ann";
    // In the %hd row 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and 200 through %hhd
    // becomes 200 - 256 = -56. In the star row every star takes an argument ahead of the value it
    // formats, and the width -3 left-justifies 9 in three columns.
    const Case cases[] = {
        {u"%s\\%s", {u"dir", name}, u"dir\\Ann"},
        {u"[%5s|%-5s|%.2s|%05s]", {u"ab", u"ab", u"abc", u"ab"}, u"[   ab|ab   |ab|000ab]"},
        {u"%s", {static_cast<const char16_t*>(nullptr)}, u"(null)"},
        {u"%c%c%C", {u'\u4E2D', 65, u'z'}, u"\u4E2DAz"},
        {u"[%3c|%-3c]", {u'x', u'y'}, u"[  x|y  ]"},
        {u"%d %i %d", {42, -7, 0}, u"42 -7 0"},
        {u"%d", {0xFFFFFFFFu}, u"-1"},
        {u"%u", {-1}, u"4294967295"},
        {u"[%5d|%-5d|%05d|%+d|% d|%+d]", {42, 42, -42, 5, 5, -5}, u"[   42|42   |-0042|+5| 5|-5]"},
        {u"[%.3d|%8.3d|%08.3d|%.0d]", {7, -7, 7, 0}, u"[007|    -007|     007|]"},
        {u"%x %X %08x %#x %#X %#x", {255, 255, 0xBEEF, 255, 255, 0}, u"ff FF 0000beef 0xff 0XFF 0"},
        {u"%x", {-1}, u"ffffffff"},
        {u"%o %#o %#o", {8, 8, 0}, u"10 010 0"},
        {u"%ld %lu %lx", {-5L, 4000000000UL, 0xABCDL}, u"-5 4000000000 abcd"},
        {u"%I64d %I64u", {INT64_MIN, UINT64_MAX}, u"-9223372036854775808 18446744073709551615"},
        {u"%I64X %016I64X", {0x1234ABCDEF99ULL, 0xABCULL}, u"1234ABCDEF99 0000000000000ABC"},
        {u"%I64u %I64d", {-1, 4000000000u}, u"18446744073709551615 4000000000"},
        {u"%lld %llu %Iu %zu", {-3LL, 3ULL, std::size_t(9), std::size_t(10)}, u"-3 3 9 10"},
        {u"%I32d %hd %hu %hhd", {-1, 70000, 65537, 200}, u"-1 4464 1 -56"},
        {u"%d", {uint64_t(1) << 32 | 5}, u"5"},  // a 32-bit directive reads the low 32 bits
        {u"[%*d|%-*d|%*d|%.*s]", {4, 1, 3, 2, -3, 9, 2, u"xyz"}, u"[   1|2  |9  |xy]"},
        {u"100%% %d%%", {5}, u"100% 5%"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatWideArgs(c.format, c.args), c.expected) << plat::Narrow(c.format);
}

TEST(FormatWide, MismatchedOrMissingArgumentsProduceNothing) {
    // The text around a directive that fails survives, and its width pads nothing. In the "%*q"
    // row the star must not take the 3 either, because the %d after it still prints it.
    const Case cases[] = {
        {u"<%s>", {42}, u"<>"},
        {u"<%d>", {u"text"}, u"<>"},
        {u"<%c>", {u"text"}, u"<>"},
        {u"<%s|%d>", {u"a"}, u"<a|>"},
        {u"<%5s>", {}, u"<>"},
        {u"<%*d>", {u"w", 3}, u"<3>"},        // a width that is not a number counts as none
        {u"<%q %d>", {3}, u"<%q 3>"},          // not a directive: copied, no argument taken
        {u"<%*q %d>", {3}, u"<%*q 3>"},
        {u"<%n|%p>", {1}, u"<%n|%p>"},
        {u"ends in %", {}, u"ends in %"},
        {u"%I64", {1}, u"%I64"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatWideArgs(c.format, c.args), c.expected) << plat::Narrow(c.format);
}

TEST(FormatWide, WidthAndPrecisionAreBounded) {
    // A length of exactly kMaxWidth shows a clamped width; an ignored one would leave the single
    // digit.
    EXPECT_EQ(plat::FormatWide(u"%999999999d", 1).size(), std::size_t(plat::kMaxWidth));
    EXPECT_EQ(plat::FormatWide(u"%*d", 0x7FFFFFFF, 1).size(), std::size_t(plat::kMaxWidth));
    EXPECT_EQ(plat::FormatWide(u"%.999999999d", 1).size(), std::size_t(plat::kMaxWidth));
    EXPECT_EQ(plat::FormatWide(u"%.*s", -1, u"abc"), u"abc");  // a negative precision is none
}

TEST(FormatWide, TakesTypedArgumentsDirectly) {
    const std::u16string folder = u"C:\\Games";
    // The array has room for eight units but holds two before its terminator, so output must stop
    // there.
    char16_t buffer[8] = u"id";
    EXPECT_EQ(plat::FormatWide(u"%s\\%s.ini %lu %c", folder, buffer, 7u, u'!'), u"C:\\Games\\id.ini 7 !");
    // The view ends in the middle of a longer literal with no terminator after "bc", so its length
    // has to be honoured.
    EXPECT_EQ(plat::FormatWide(u"%s", std::u16string_view(u"abcdef").substr(1, 2)), u"bc");
    EXPECT_EQ(plat::FormatWide(u"plain"), u"plain");
}

TEST(FormatInserts, NumberedInsertsWithPrintfForms) {
    // Insert numbers count from one, and %10 is insert ten, not insert one and a zero. In
    // "[%1!*.*s!]" the stars take 5 and 2, starting at insert 1, and the text follows them: "Bi"
    // right-justified in five columns.
    const Case cases[] = {
        {u"%1!s! has %2!d! new", {u"Ann", 3}, u"Ann has 3 new"},
        {u"%2 before %1", {u"one", u"two"}, u"two before one"},
        {u"%1!08x!/%1!X!/%1!u!", {0xBEEFu}, u"0000beef/BEEF/48879"},
        {u"%1!I64u!", {UINT64_MAX}, u"18446744073709551615"},
        {u"[%1!*.*s!]", {5, 2, u"Bill"}, u"[   Bi]"},
        {u"%10 %1!d!", {1, 2, 3, 4, 5, 6, 7, 8, 9, u"ten"}, u"ten 1"},
        {u"a%nb%%c%!d%.e% f", {}, u"a\r\nb%c!d.e f"},
        {u"stop%0here", {}, u"stop"},
        {u"<%3!s!|%1!s!>", {42}, u"<|>"},      // missing, mismatched
        {u"<%1!q!>", {1}, u"<>"},              // not a printf form
        {u"%1!s", {u"x"}, u"x!s"},             // no closing ! : the default form
        {u"ends %", {}, u"ends %"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatInsertsArgs(c.format, c.args), c.expected) << plat::Narrow(c.format);
    EXPECT_EQ(plat::FormatInserts(u"%1!s!:%2!d!", u"port", 8080), u"port:8080");
}

}  // namespace
