#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

TEST(ThreadTest, StopsOnRequestAndJoins) {
    std::atomic<int> passes{0};
    plat::Thread t;
    ASSERT_TRUE(t.Start([&](const plat::StopToken& stop) {
        while (!stop.WaitFor(60000)) ++passes;
    }));
    EXPECT_TRUE(t.running());
    EXPECT_FALSE(t.Start([](const plat::StopToken&) {}));  // one at a time
    t.RequestStop();
    EXPECT_TRUE(t.Join(10000));
    EXPECT_FALSE(t.running());
    EXPECT_EQ(passes, 0);  // the wait ended by the stop, not by its time-out
}

TEST(ThreadTest, JoinIsBoundedAndAnExceptionEndsTheThreadQuietly) {
    plat::Event release;
    plat::Thread t;
    ASSERT_TRUE(t.Start(
        [&](const plat::StopToken&) {
            release.Wait(60000);
            throw std::runtime_error("body failed");
        },
        1 << 20));
    EXPECT_FALSE(t.Join(20));  // the body ignores its token and is still running
    release.Set();
    EXPECT_TRUE(t.Join(10000));
    // A new body may start once the old one is joined.
    ASSERT_TRUE(t.Start([](const plat::StopToken&) {}));
    EXPECT_TRUE(t.Join(10000));
}

}  // namespace
