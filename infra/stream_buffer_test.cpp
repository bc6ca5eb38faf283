#include "infra/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StreamBuffer, LargeBodiesTakeTheBlockTheyFillMoreThanHalf) {
    struct Case {
        std::size_t asked;
        std::size_t size;
        bool pooled;
    } cases[] = {
        {0, 0, false},          {100, 100, false},      {8192, 8192, false},    {8193, 16384, true},
        {16384, 16384, true},   {16385, 32768, true},   {32769, 65536, true},   {65536, 65536, true},
        {65537, 65537, false},  {1 << 20, 1 << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        StreamBuffer b = StreamBuffer::Allocate(c.asked);
        ASSERT_TRUE(b);
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(b.IsPooled(), c.pooled);
        std::memset(b.get(), 0x5A, b.size());  // the whole size is the buffer's (ASan would say)
    }
}

TEST(StreamBuffer, AGivenBackBlockIsTheNextOneOfItsSize) {
    StreamBuffer first = StreamBuffer::Allocate(60000);
    const uint8_t* block = first.get();
    StreamBuffer moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT: the moved-from state is part of the contract
    EXPECT_EQ(moved.get(), block);
    moved.reset();
    EXPECT_FALSE(moved);

    StreamBuffer other = StreamBuffer::Allocate(20000);  // another size leaves it where it is
    StreamBuffer again = StreamBuffer::Allocate(40000);
    EXPECT_EQ(again.get(), block);
    EXPECT_NE(other.get(), block);
}

}  // namespace
