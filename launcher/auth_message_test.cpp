/*
 * Pins down the wire form of CMsge: a little-endian type and body length, 4 bytes each, then
 * UTF-16 text of keys and values that each end in unit 1, or raw bytes. Frame and Utf16 make the
 * expected bytes by hand, so a mistake shared by Build and Parse can't hide in a round trip. On
 * the way in, ParseFrame comes first and Parse then splits the body it took into pairs.
 */
#include "launcher/auth_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// `length` is written as given and not taken from `body`, so a test can make a header that
// disagrees with its bytes.
Bytes Frame(uint32_t type, uint32_t length, const Bytes& body) {
    Bytes f;
    for (uint32_t v : {type, length})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes Utf16(std::u16string_view text) {
    Bytes b;
    // The comma keeps both pushes inside the loop, low byte first: 0x00E9 becomes E9 00.
    for (char16_t c : text) b.push_back(static_cast<uint8_t>(c & 0xFF)), b.push_back(static_cast<uint8_t>(c >> 8));
    return b;
}

TEST(AuthMessage, BuildWritesTheFrameByteForByte) {
    CMsge m;
    m.SetType(0x4103);
    m.AddValue(u"id", std::u16string(u"k\u00e9"));
    m.AddValue(u"n", int32_t{-5});
    // 4000000000 is above the largest int32_t and would come out negative if it were written as
    // signed; the next value needs more than 32 bits.
    m.AddValue(u"u", uint32_t{4000000000u});
    m.AddValue(u"w", int64_t{-9000000000});
    ASSERT_EQ(m.Build(), 1);
    const std::u16string body = u"id\u0001k\u00e9\u0001n\u0001-5\u0001u\u00014000000000\u0001w\u0001-9000000000\u0001";
    const Bytes expected = Frame(0x4103, static_cast<uint32_t>(body.size() * 2), Utf16(body));
    ASSERT_EQ(m.GetFrameSize(), expected.size());
    EXPECT_EQ(Bytes(m.GetFrame(), m.GetFrame() + m.GetFrameSize()), expected);
    EXPECT_EQ(m.GetValue(u"id"), u"") << "Build uses the pairs up";
}

TEST(AuthMessage, RoundTripThroughTheFrame) {
    CMsge out;
    out.SetType(7);
    out.AddValue(u"chUserID", std::u16string(u"player"));
    out.AddValue(u"nAuthType", int32_t{1});
    ASSERT_EQ(out.Build(), 1);
    CMsge in;
    ASSERT_EQ(in.ParseFrame(out.GetFrame(), out.GetFrameSize()), 1);
    // The type is already known after ParseFrame, before Parse has split the body.
    EXPECT_EQ(in.GetType(), 7u);
    ASSERT_EQ(in.Parse(), 1);
    EXPECT_EQ(in.GetPairCount(), 2u);
    EXPECT_EQ(in.GetValue(u"chUserID"), u"player");
    EXPECT_EQ(in.GetValue(u"nAuthType"), u"1");
    EXPECT_EQ(in.GetValue(u"missing"), u"");
}

TEST(AuthMessage, ParseOfAnUnfinishedPairKeepsTheWholeOnes) {
    CMsge m;
    // Six units make the 12 bytes of the header, so the frame itself is sound and only the pairs
    // are at fault: b has a key and no value.
    const Bytes f = Frame(1, 12, Utf16(u"a\u0001" u"1\u0001" u"b\u0001"));
    ASSERT_EQ(m.ParseFrame(f.data(), f.size()), 1);
    EXPECT_EQ(m.Parse(), 0);
    EXPECT_EQ(m.GetValue(u"a"), u"1");
    EXPECT_EQ(m.GetValue(u"b"), u"");
    // Separators in a row give no empty pieces.
    CMsge n;
    const Bytes g = Frame(1, 14, Utf16(u"\u0001k\u0001\u0001v\u0001\u0001"));
    ASSERT_EQ(n.ParseFrame(g.data(), g.size()), 1);
    EXPECT_EQ(n.Parse(), 1);
    EXPECT_EQ(n.GetValue(u"k"), u"v");
}

TEST(AuthMessage, BodyOverTheLimitBuildsNoFrame) {
    CMsge m;
    m.SetType(1);
    m.AddValue(u"k", std::u16string(2046, u'x'));  // k, x..., two separators: 2049 units
    EXPECT_EQ(m.Build(), 0);
    EXPECT_EQ(m.GetFrameSize(), 0u);
    // One x less gives 2048 units, exactly 4096 bytes, so the limit itself is allowed. This also
    // needs the first k to be gone or replaced, as both together would be over the limit again.
    m.AddValue(u"k", std::u16string(2045, u'x'));
    EXPECT_EQ(m.Build(), 1);
    EXPECT_EQ(m.GetFrameSize(), 8u + 4096);
}

TEST(AuthMessage, FramesWhoseLengthsDisagreeWithTheirBytesAreRefused) {
    const Bytes good = Frame(1, 4, Utf16(u"a\u0001"));
    // The explicit count of 2 keeps the zero unit, which a plain literal would lose as its
    // terminator. The 4 bytes match the header, leaving the zero as the only reason to refuse.
    Bytes withZero = Frame(1, 4, Utf16(std::u16string(u"a\0", 2)));
    // The body of 4098 bytes is really there and its length is even, so that case can fail only on
    // the limit. The huge length is one that would wrap if 8 were added in 32 bits.
    const struct {
        const char* why;
        Bytes frame;
    } cases[] = {
        {"header cut", Bytes(good.begin(), good.begin() + 7)},
        {"body cut", Bytes(good.begin(), good.end() - 1)},
        {"bytes beyond the length", [&] { Bytes b = good; b.push_back('x'); return b; }()},
        {"length beyond the limit", Frame(1, 4098, Bytes(4098, 'a'))},
        {"huge length", Frame(1, 0xFFFFFFFFu, Utf16(u"a\u0001"))},
        {"odd length", Frame(1, 3, {'a', 0, 1})},
        {"type 0", Frame(0, 4, Utf16(u"a\u0001"))},
        {"text ends early", withZero},
    };
    for (const auto& c : cases) {
        CMsge m;
        EXPECT_EQ(m.ParseFrame(c.frame.data(), c.frame.size()), 0) << c.why;
    }
    CMsge m;
    EXPECT_EQ(m.ParseFrame(good.data(), good.size()), 1);
    EXPECT_EQ(m.ParseFrame(nullptr, 0), 0);
    // A body of no bytes is a valid frame, unlike no frame at all.
    const Bytes empty = Frame(3, 0, {});
    EXPECT_EQ(m.ParseFrame(empty.data(), empty.size()), 1);
}

TEST(AuthMessage, RawDataAndRawFrames) {
    CMsge m;
    m.SetType(0x10000);
    // One byte over the limit of 4096. The temporary vector lives until the end of the full
    // expression, so its pointer holds during the call.
    EXPECT_EQ(m.SetRawData(Bytes(4097, 1).data(), 4097), 0);
    const Bytes data = {9, 8, 7, 0, 6};
    ASSERT_EQ(m.SetRawData(data.data(), data.size()), 1);
    // Raw data gets the same 8-byte header, but its length may be odd, as the 5 here shows.
    EXPECT_EQ(Bytes(m.GetFrame(), m.GetFrame() + m.GetFrameSize()), Frame(0x10000, 5, data));
    CMsge raw;
    const Bytes f = Frame(0x10000, 5, data);
    ASSERT_EQ(raw.ParseRawFrame(f.data(), f.size()), 1);
    // After ParseRawFrame, GetFrame gives the data without the header, while after SetRawData it
    // gives the header too.
    EXPECT_EQ(Bytes(raw.GetFrame(), raw.GetFrame() + raw.GetFrameSize()), data) << "zero bytes are data here";
    EXPECT_EQ(raw.ParseRawFrame(f.data(), f.size() - 1), 0);
}

TEST(AuthMessage, HeaderChecksBoundTheLength) {
    const Bytes f = Frame(1, 10, Bytes(10, 'a'));
    uint32_t size = 0;
    EXPECT_TRUE(CMsge::IsComplete(f.data(), f.size(), &size));
    // The size counts the header: 8 + 10.
    EXPECT_EQ(size, 18u);
    EXPECT_FALSE(CMsge::IsComplete(f.data(), 17, &size));
    EXPECT_FALSE(CMsge::IsComplete(f.data(), 7, &size));
    // 0xFFFFFFF8 + 8 is 0 in 32 bits, so a wrapped sum would make this bare header look complete.
    const Bytes huge = Frame(1, 0xFFFFFFF8u, {});
    EXPECT_FALSE(CMsge::IsComplete(huge.data(), huge.size(), &size)) << "the size does not wrap";
    EXPECT_TRUE(CMsge::CheckHeader(f.data(), f.size(), &size, 10));
    EXPECT_FALSE(CMsge::CheckHeader(f.data(), f.size(), &size, 9));
    // Even the highest limit must not let the wrapping length through.
    EXPECT_FALSE(CMsge::CheckHeader(huge.data(), huge.size(), &size, 0xFFFFFFFFu));
}

}  // namespace
