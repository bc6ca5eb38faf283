#include "serial/fixed_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A text longer than the field is cut where a character ends, whichever way it comes in: a C text,
// a view, or units decoded from the wire.
TEST(FixedString, ACutNeverSplitsASurrogatePair) {
    const std::u16string pair = u"\U0001F600";  // two units
    struct Case {
        std::u16string text, kept;
    } cases[] = {
        {u"abc", u"abc"},               // fits
        {u"abcd", u"abc"},              // cut after a plain unit
        {u"ab" + pair, u"ab"},          // the pair would be split: it goes whole
        {u"a" + pair + u"b", u"a" + pair},
        {u"a" + pair, u"a" + pair},     // fits as it is
        {pair + pair, pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(CZTFixedString<4>(c.text.c_str()).view(), c.kept);
        EXPECT_EQ(CZTFixedString<4>(std::u16string_view(c.text)).view(), c.kept);
        std::vector<uint8_t> wire;
        for (char16_t unit : c.text) wire.insert(wire.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        CZTFixedString<4> decoded;
        decoded.AssignUnits(wire.data(), uint32_t(c.text.size()));
        EXPECT_EQ(decoded.view(), c.kept);
    }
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

TEST(FixedString, WireUnitsEndAtTheirFirstZeroUnitWhereverItLies) {
    // Lengths around the eight-unit steps the copy takes, a zero at every place or none; odd
    // offsets into the wire bytes; a string that held a longer text before.
    for (uint32_t count = 1; count <= 40; ++count) {
        for (uint32_t zeroAt = 0; zeroAt <= count; ++zeroAt) {
            SCOPED_TRACE(testing::Message() << count << " units, zero at " << zeroAt);
            std::u16string text(count, u'a');
            for (uint32_t i = 0; i < count; ++i) text[i] = char16_t(0x4100 + i + 1);
            if (zeroAt < count) text[zeroAt] = 0;
            std::vector<uint8_t> wire(1 + 2 * size_t(count));
            for (uint32_t i = 0; i < count; ++i) {
                wire[1 + 2 * i] = uint8_t(text[i]);
                wire[2 + 2 * i] = uint8_t(text[i] >> 8);
            }
            CZTFixedString<33> s(std::u16string(32, u'z'));
            s.AssignUnits(wire.data() + 1, count);
            const std::u16string expected = text.substr(0, std::min<uint32_t>({zeroAt, count, 32}));
            EXPECT_EQ(s.view(), expected);
            EXPECT_EQ(s.c_str()[expected.size()], 0);
        }
    }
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

// The buffer follows the text, not the capacity: each step below must keep the text it says,
// whether it fits the buffer it has or needs a larger one, and wherever its units come from.
TEST(FixedString, KeepsItsTextAcrossBufferChanges) {
    CZTFixedString<40> s;
    s = u"ab";
    s = u"a text longer than the first buffer";
    EXPECT_EQ(s.view(), u"a text longer than the first buffer");
    s.Assign(s.view().substr(7));  // its own units, moved to the front
    EXPECT_EQ(s.view(), u"longer than the first buffer");
    s = u"x";
    s.Assign(std::u16string_view(u"units past the capacity of forty units are cut here"));
    EXPECT_EQ(s.view().size(), 39u);

    // A caller writing through the full buffer: the text is found at its terminator.
    s = u"ab";
    char16_t* buffer = s.GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::u16string_view(buffer), u"ab");
    std::u16string_view written = u"written from outside, longer than ab";
    std::copy(written.begin(), written.end(), buffer);
    buffer[written.size()] = 0;
    EXPECT_EQ(s.view(), written);
    s = u"short again";
    EXPECT_EQ(s.view(), u"short again");

    // Wire units (unaligned, little-endian) end at a terminator among them, as a C text would.
    const uint8_t units[] = {0, 'h', 0, 'i', 0, 0, 0, 'x', 0};
    s.AssignUnits(units + 1, 4);
    EXPECT_EQ(s.view(), u"hi");

    CZTFixedString<40> moved(std::move(s));
    EXPECT_EQ(moved.view(), u"hi");
    EXPECT_FALSE(s.OwnsBuffer());  // NOLINT: the moved-from state is part of the contract
    EXPECT_EQ(s.view(), u"");
    s = u"usable again";
    EXPECT_EQ(s.view(), u"usable again");
}
