/*
 * Checks when held posts reach a host window: after the outermost holder of the thread ends, in
 * the order they were made, with posts of other threads going out at once. The window's queue is
 * polled without waiting.
 */
#include "client/held_posts.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(HeldPosts, PostsWaitUntilTheOutermostHolderEndsAndGoOutInOrder) {
    plat::HostWindow window;
    const plat::HostWindowHandle handle = window.handle();
    EXPECT_TRUE(HeldPosts::Post(handle, 0x400, 1, 0));  // nothing held: at once
    ASSERT_TRUE(window.GetMessage(0));
    {
        const HeldPosts outer;
        EXPECT_TRUE(HeldPosts::Post(handle, 0x400, 2, 0));
        {
            const HeldPosts inner;
            EXPECT_TRUE(HeldPosts::Post(handle, 0x400, 3, 0));
        }
        EXPECT_TRUE(HeldPosts::Post(handle, 0x400, 4, 0));
        EXPECT_FALSE(window.GetMessage(0));  // the inner holder's end let nothing out
    }
    for (uintptr_t expected : {2u, 3u, 4u}) {
        const auto m = window.GetMessage(0);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->wParam, expected);
    }
    EXPECT_FALSE(window.GetMessage(0));
}

TEST(HeldPosts, AnotherThreadsPostsAreNotHeld) {
    plat::HostWindow window;
    // Held by the test's own thread until the test ends, so a message that arrives below cannot
    // have waited in it.
    const HeldPosts held;
    bool posted = false;
    std::thread([&] { posted = HeldPosts::Post(window.handle(), 0x400, 9, 0); }).join();
    EXPECT_TRUE(posted);
    const auto m = window.GetMessage(0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wParam, 9u);
}

}  // namespace
