#include "service/core/tick_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The ticks (1-based) on which the duty ran, over `ticks` ticks with `possible` deciding each one.
template <class Duty, class Possible>
std::vector<int> DueTicks(Duty duty, Possible possible, int ticks) {
    TickSchedule schedule;
    std::vector<int> due;
    for (int tick = 1; tick <= ticks; ++tick) {
        if ((schedule.*duty)(possible(tick))) due.push_back(tick);
    }
    return due;
}

TEST(TickScheduleTest, KeepAliveEvery30thTickWhileOnlineAndAtOnceWhenComingOnline) {
    using D = bool (TickSchedule::*)(bool);
    const D keepAlive = &TickSchedule::KeepAliveDue;
    EXPECT_EQ(DueTicks(keepAlive, [](int) { return true; }, 91), (std::vector<int>{30, 60, 90}));
    EXPECT_TRUE(DueTicks(keepAlive, [](int) { return false; }, 100).empty());
    // Offline until tick 45: the first online tick sends at once, then 30 ticks later.
    EXPECT_EQ(DueTicks(keepAlive, [](int t) { return t >= 45; }, 80), (std::vector<int>{45, 75}));
}

TEST(TickScheduleTest, GuildRefreshEvery20thTickWhileAGuildIsWatchedAndAtOnceWhenOneIsAgain) {
    using D = bool (TickSchedule::*)(bool);
    const D refresh = &TickSchedule::GuildRefreshDue;
    EXPECT_EQ(DueTicks(refresh, [](int) { return true; }, 61), (std::vector<int>{20, 40, 60}));
    EXPECT_TRUE(DueTicks(refresh, [](int) { return false; }, 100).empty());
    // No guild watched until tick 33: the first tick with one refreshes at once, then every 20.
    EXPECT_EQ(DueTicks(refresh, [](int t) { return t >= 33; }, 80), (std::vector<int>{33, 53, 73}));
}

}  // namespace
