/*
 * Pins the scramble to fixed bytes, then checks that it undoes itself at lengths around the
 * 256-byte block and that length zero changes nothing.
 */
#include "calls/call_scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/testing/golden.h"

namespace {

using qtest::Hex;

TEST(CallScramble, KnownBytes) {
    std::vector<uint8_t> frame = Hex("01 01 6F 66  04 00 00 00");  // a frame's head tag and length word
    EXPECT_EQ(ScrambleCallBuffer(frame.data(), uint32_t(frame.size())), frame.size());
    EXPECT_BYTES(frame, Hex("5A 5D 32 38  5B 60 61 62"));

    // The index wraps at 256: past it the pattern starts over.
    std::vector<uint8_t> zeros(0x102, 0);
    ScrambleCallBuffer(zeros.data(), uint32_t(zeros.size()));
    // Byte 0xA4 gets 0x5B + 0xA4 = 0xFF, and the next sum, 0x100, keeps only its low 8 bits, 0.
    EXPECT_BYTES(std::vector<uint8_t>(zeros.begin() + 0xA4, zeros.begin() + 0xA7), Hex("FF 00 01"));
    EXPECT_BYTES(std::vector<uint8_t>(zeros.begin() + 0x100, zeros.end()), Hex("5B 5C"));
}

TEST(CallScramble, TwiceRestoresAnyBuffer) {
    std::mt19937 random(17);
    for (uint32_t length : {1u, 3u, 255u, 256u, 257u, 4099u, 0x100000u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> original(length);
        for (uint8_t& b : original) b = uint8_t(random());
        std::vector<uint8_t> bytes = original;
        ASSERT_EQ(ScrambleCallBuffer(bytes.data(), length), length);
        // Holds for any content: the pattern starts with 0x5B, so the first byte always changes.
        EXPECT_NE(bytes, original);
        ASSERT_EQ(ScrambleCallBuffer(bytes.data(), length), length);
        EXPECT_EQ(bytes, original);
    }
}

TEST(CallScramble, LengthZeroTouchesNothing) {
    // A null pointer is allowed here because no byte is touched at length zero.
    EXPECT_EQ(ScrambleCallBuffer(nullptr, 0), 0u);
    std::vector<uint8_t> bytes = Hex("AA BB");
    EXPECT_EQ(ScrambleCallBuffer(bytes.data(), 0), 0u);
    EXPECT_BYTES(bytes, Hex("AA BB"));
}

}  // namespace
