/*
 * Checks that the ten values travel in array order as a 40-byte body and survive a round trip.
 */
#include "serial/records/game.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

TEST(MyGameInfo, AlwaysTenU32InArrayOrder) {
    EXPECT_BYTES(qtest::Encoded(CZTMyGameInfo()), qtest::Section("mg", 1, std::vector<uint8_t>(40, 0)));

    CZTMyGameInfo g;
    std::vector<uint8_t> body;
    for (uint32_t i = 0; i < 10; ++i) {
        // Distinct values expose a swapped order; the last one sets all 32 bits to expose
        // narrowing.
        g.values[i] = i == 9 ? 0xFFFFFFFF : i + 1;
        qtest::PutU32(body, g.values[i]);
    }
    const std::vector<uint8_t> bytes = qtest::Section("mg", 1, body);
    EXPECT_BYTES(qtest::Encoded(g), bytes);
    CZTMyGameInfo back;
    ASSERT_EQ(qtest::DecodeFrom(back, bytes), 1);
    EXPECT_TRUE(back == g);
}

}  // namespace
