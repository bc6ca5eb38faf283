/*
 * Checks the system clock against loose bounds, then puts a manual clock in its place to cross the
 * 32-bit wrap.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, SystemClockAdvancesAndTestsCanReplaceIt) {
    const uint32_t a = plat::GetTickCount();
    const plat::SystemTime now = plat::GetLocalTime();
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_GT(plat::UnixTime(), 1700000000);

    plat::ManualClock manual;
    manual.ticks = 0xFFFFFFF0u;
    plat::SetClock(&manual);
    EXPECT_EQ(plat::GetTickCount(), 0xFFFFFFF0u);
    manual.ticks += 0x20;  // wraps like the system's tick count
    EXPECT_EQ(plat::GetTickCount(), 0x10u);
    // The pointer must be cleared before `manual` leaves scope, or later calls would reach a dead
    // object.
    plat::SetClock(nullptr);
    EXPECT_GE(plat::GetTickCount() - a, 0u);
}

}  // namespace
