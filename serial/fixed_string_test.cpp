#include "serial/fixed_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FixedString, KeepsAtMostCapacityLessOneUnits) {
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {31, 31}, {32, 31}, {40, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::u16string text(c.length, u'x');
        for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(u'A' + i % 26);
        CZTFixedString<32> s;
        s.Assign(text.c_str());
        EXPECT_EQ(s.view(), text.substr(0, c.kept));
        EXPECT_EQ(s.c_str()[c.kept], 0);

        CZTFixedString<32> fromView(text);  // the view form cuts the same way
        EXPECT_EQ(fromView.view(), s.view());
    }
    CZTFixedString<1> none(u"abc");  // room for the terminator alone
    EXPECT_EQ(none.view(), u"");
}

template <uint32_t... Ns>
void ExpectEveryCapacityCuts() {
    (
        [] {
            SCOPED_TRACE(Ns);
            const std::u16string text(Ns + 5, u'q');
            CZTFixedString<Ns> s(text.c_str());
            EXPECT_EQ(s.view().size(), Ns - 1);
            EXPECT_EQ(s.c_str()[Ns - 1], 0);
        }(),
        ...);
}

TEST(FixedString, EveryCapacityInUseCutsAtItsSize) {
    ExpectEveryCapacityCuts<9, 10, 16, 25, 32, 33, 64, 65, 129, 256, 257, 513, 1001, 1024, 1025, 2048, 4096>();
}

TEST(FixedString, OwnsABufferFromItsFirstWriteUntilRelease) {
    CZTFixedString<9> s;
    EXPECT_FALSE(s.OwnsBuffer());
    EXPECT_EQ(s.c_str()[0], 0);
    EXPECT_EQ(s.GetCapacity(), 9u);

    s.Assign(u"");  // an empty text takes a buffer too
    EXPECT_TRUE(s.OwnsBuffer());
    s.Assign(u"abc");
    s.Assign(nullptr);  // null gives the buffer back
    EXPECT_FALSE(s.OwnsBuffer());
    EXPECT_EQ(s.view(), u"");

    ASSERT_TRUE(s.Allocate());
    EXPECT_TRUE(s.OwnsBuffer());
    EXPECT_EQ(s.view(), u"");
    char16_t* buffer = s.GetBuffer();
    buffer[0] = u'z', buffer[1] = 0;
    EXPECT_EQ(s.view(), u"z");

    // Copies have their own buffers; an unwritten string stays unwritten in its copy.
    CZTFixedString<9> copy = s;
    EXPECT_NE(copy.c_str(), s.c_str());
    copy = u"changed";
    EXPECT_EQ(s.view(), u"z");
    CZTFixedString<9> empty;
    copy = empty;
    EXPECT_FALSE(copy.OwnsBuffer());
    EXPECT_EQ(CZTFixedString<9>().c_str(), empty.c_str());  // one shared empty value per capacity
}

}  // namespace
