/*
 * Checks the generator's sequence, its separation by thread and its replacement by a test source.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CrtRand, FollowsTheRuntimeSequence) {
    // The runtime's documented first outputs for seed 1.
    std::thread([] {
        EXPECT_EQ(plat::CrtRand(), 41);  // unseeded thread starts at seed 1
        EXPECT_EQ(plat::CrtRand(), 18467);
        EXPECT_EQ(plat::CrtRand(), 6334);
        plat::CrtSrand(1);
        EXPECT_EQ(plat::CrtRand(), 41);
    }).join();
}

TEST(CrtRand, IsPerThreadAndInjectable) {
    plat::CrtSrand(12345);
    const int first = plat::CrtRand();
    // A new thread starts at seed 1, so 41 shows that seeding here did not reach it.
    std::thread([] { EXPECT_EQ(plat::CrtRand(), 41); }).join();
    plat::CrtSrand(12345);
    EXPECT_EQ(plat::CrtRand(), first);
    {
        int next = 7;
        plat::ScopedRandSource source([&] { return next++; });
        EXPECT_EQ(plat::CrtRand(), 7);
        EXPECT_EQ(plat::CrtRand(), 8);
    }
    // The scope has ended, so the seeded sequence must be back.
    plat::CrtSrand(12345);
    EXPECT_EQ(plat::CrtRand(), first);
}

}  // namespace
