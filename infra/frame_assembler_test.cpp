/*
 * Builds streams of known frames, passes them through the assembler in reads of different sizes
 * and compares the codes and body lengths that come out. Feed plays the reader: it pops frames
 * while there are any and only then copies more bytes in. The last test makes the calls by hand to
 * look at the body bytes, which Feed leaves unchecked.
 */
#include "infra/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> FrameOf(uint16_t code, std::size_t bodyLength, uint8_t fill) {
    std::vector<uint8_t> f(kFrameHeaderSize + bodyLength, fill);
    PutFrameHeader(f.data(), uint32_t(bodyLength), code);
    return f;
}

struct Got {
    uint16_t code;
    std::size_t length;
    bool operator==(const Got&) const = default;
};

// Feeds `stream` in chunks of `chunk` bytes (0 = as much as fits); the frames seen, and whether an
// oversize header stopped it.
std::vector<Got> Feed(const std::vector<uint8_t>& stream, std::size_t chunk, bool& oversize) {
    CFrameAssembler a;
    std::vector<Got> got;
    std::size_t at = 0;
    oversize = false;
    for (;;) {
        FrameView f;
        const auto st = a.Peek(f);
        if (st == CFrameAssembler::Status::Oversize) {
            oversize = true;
            return got;
        }
        if (st == CFrameAssembler::Status::Frame) {
            got.push_back({f.code, f.body.size()});
            a.Pop();
            continue;
        }
        // The end of the stream matters only once Peek wants more, so frames already buffered are
        // still reported; a partial frame left over is dropped silently.
        if (at == stream.size()) return got;
        const auto space = a.FreeSpace();
        // With no complete frame at the front there must be room, or the loop would copy 0 bytes
        // for ever.
        EXPECT_FALSE(space.empty());
        std::size_t n = std::min(space.size(), stream.size() - at);
        if (chunk) n = std::min(n, chunk);
        std::memcpy(space.data(), stream.data() + at, n);
        a.Commit(n);
        at += n;
    }
}

TEST(FrameAssembler, SplitAndCoalescedFrames) {
    std::vector<uint8_t> stream;
    for (const auto& f : {FrameOf(0x0102, 5, 1), FrameOf(7, 0, 0), FrameOf(0xFFFF, kMaxFrameBody, 2),
                          FrameOf(3, 300, 3)})
        stream.insert(stream.end(), f.begin(), f.end());
    const std::vector<Got> expected{{0x0102, 5}, {7, 0}, {0xFFFF, kMaxFrameBody}, {3, 300}};
    // Reads of 1 and 3 bytes split the 4-byte headers, while 0 lets one read bring all four
    // frames.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4097), std::size_t(0)}) {
        SCOPED_TRACE(chunk);
        bool oversize = true;
        EXPECT_EQ(Feed(stream, chunk, oversize), expected);
        EXPECT_FALSE(oversize);
    }
}

TEST(FrameAssembler, StreamsLongerThanTheBufferPassThroughIt) {
    // Frames of the largest size and of odd sizes, far more bytes than the buffer holds: reads of any
    // size keep every frame whole, as the partial one moves to the front when it must.
    std::vector<uint8_t> stream;
    std::vector<Got> expected;
    for (int i = 0; i < 24; ++i) {
        // Every third body is the largest allowed; the rest lie between 1000 and 50999, as for i =
        // 7, where 55433 % 50000 = 5433 gives 6433.
        const uint32_t body = i % 3 == 0 ? kMaxFrameBody : uint32_t(1000 + 7919 * i % 50000);
        const auto f = FrameOf(uint16_t(i), body, uint8_t(i));
        stream.insert(stream.end(), f.begin(), f.end());
        expected.push_back({uint16_t(i), body});
    }
    ASSERT_GT(stream.size(), 3 * std::size_t(kFrameReadCapacity));
    for (std::size_t chunk : {std::size_t(0), std::size_t(65536), std::size_t(999)}) {
        SCOPED_TRACE(chunk);
        bool oversize = true;
        EXPECT_EQ(Feed(stream, chunk, oversize), expected);
        EXPECT_FALSE(oversize);
    }
}

TEST(FrameAssembler, BodyLongerThanTheBufferCanHoldIsRefused) {
    // 65532 is the first length refused, and 65535 the largest the 16-bit field can hold.
    for (uint32_t length : {kMaxFrameBody + 1, 65533u, 65534u, 65535u}) {
        SCOPED_TRACE(length);
        // A valid frame goes first, to show that it is still delivered before the bad header
        // behind it stops the stream.
        std::vector<uint8_t> stream = FrameOf(9, 2, 0);
        std::vector<uint8_t> header(kFrameHeaderSize);
        PutFrameHeader(header.data(), length, 9);
        stream.insert(stream.end(), header.begin(), header.end());
        stream.resize(stream.size() + 70000, 0xEE);  // more than enough to overrun, were it accepted
        bool oversize = false;
        EXPECT_EQ(Feed(stream, 0, oversize), (std::vector<Got>{{9, 2}}));
        EXPECT_TRUE(oversize);
    }
}

TEST(FrameAssembler, BodyViewPointsAtTheFramesBytes) {
    CFrameAssembler a;
    std::vector<uint8_t> f = FrameOf(5, 3, 0);
    f[4] = 'a', f[5] = 'b', f[6] = 'c';
    auto space = a.FreeSpace();
    std::memcpy(space.data(), f.data(), f.size());
    // Holding back the last of 7 bytes leaves a header that announces 3 body bytes with only 2
    // counted.
    a.Commit(f.size() - 1);
    FrameView v;
    EXPECT_EQ(a.Peek(v), CFrameAssembler::Status::NeedMore);
    EXPECT_EQ(a.Buffered(), f.size() - 1);
    space = a.FreeSpace();
    space[0] = 'c';
    a.Commit(1);
    ASSERT_EQ(a.Peek(v), CFrameAssembler::Status::Frame);
    EXPECT_EQ(std::string(v.body.begin(), v.body.end()), "abc");
    a.Pop();
    EXPECT_EQ(a.Buffered(), 0u);
    // Popping the last frame resets both positions, so the whole capacity is offered again.
    EXPECT_EQ(a.FreeSpace().size(), kFrameReadCapacity);
}

}  // namespace
