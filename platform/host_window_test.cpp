/*
 * Exercises the shared window queues and the block record through their public functions: order
 * and width of posts, refusals, pumping, destruction under load and racing forgets. Posting
 * threads know a window by its handle alone, so one test can let them outlive it. Ownership of
 * posted memory is checked by counting allocations against frees.
 */
#include "platform/host_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host_blocks.h"
#include "platform/testing/recording_window.h"

namespace {

using plat::HostWindow;
using plat::PostMessage;

TEST(HostWindow, DeliversPostsInOrderWithFullWidthParameters) {
    HostWindow window;
    // On a 64-bit platform UINTPTR_MAX, and usually a stack address, would come back changed if a
    // parameter were cut to 32 bits.
    const intptr_t pointerLike = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(&window));
    ASSERT_NE(window.handle(), 0u);
    EXPECT_TRUE(plat::IsWindow(window.handle()));
    EXPECT_TRUE(PostMessage(window.handle(), 0x8001, UINTPTR_MAX, pointerLike));
    EXPECT_TRUE(PostMessage(window.handle(), 0x8002, 7, -1));

    const auto first = window.GetMessage(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->window, window.handle());
    EXPECT_EQ(first->message, 0x8001u);
    EXPECT_EQ(first->wParam, UINTPTR_MAX);
    EXPECT_EQ(first->lParam, pointerLike);
    const auto second = window.GetMessage(1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lParam, -1);
    // Both messages are out by now, so a zero wait finds none and the pump below returns 0 without
    // calling its handler.
    EXPECT_FALSE(window.GetMessage(0));
    EXPECT_EQ(window.Pump(10, [](const plat::HostMessage&) { FAIL(); }), 0u);
}

TEST(HostWindow, PostsToDeadOrUnknownHandlesFail) {
    plat::HostWindowHandle dead = 0;
    {
        HostWindow window;
        dead = window.handle();
        HostWindow other;
        EXPECT_NE(other.handle(), dead);
    }
    EXPECT_FALSE(plat::IsWindow(dead));
    EXPECT_FALSE(PostMessage(dead, 1, 0, 0));
    EXPECT_FALSE(PostMessage(0, 1, 0, 0));
    // Handles count up from 1, so a test run comes nowhere near this one.
    EXPECT_FALSE(PostMessage(0xFFFFFFF0u, 1, 0, 0));
    HostWindow fresh;
    EXPECT_NE(fresh.handle(), dead);  // a destroyed handle is not reused at once
}

TEST(HostWindow, KeepsEachThreadsOrderUnderConcurrentPosts) {
    constexpr int kThreads = 4, kPerThread = 2000;
    qtest::RecordingWindow window;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&window, t] {
            for (int i = 0; i < kPerThread; ++i) {
                while (!PostMessage(window.handle(), static_cast<uint32_t>(t), static_cast<uintptr_t>(i), 0)) {
                    std::this_thread::yield();  // the queue was full; the pump drains it
                }
            }
        });
    }
    ASSERT_TRUE(window.WaitFor(kThreads * kPerThread, 30000));
    for (auto& p : posters) p.join();
    // next[t] is the wParam expected from thread t. The threads may interleave in any way, but the
    // numbers of each must come out as 0, 1, 2 and on. The bound is asserted first because message
    // serves as the index.
    std::vector<uintptr_t> next(kThreads, 0);
    for (const auto& m : window.messages()) {
        ASSERT_LT(m.message, static_cast<uint32_t>(kThreads));
        EXPECT_EQ(m.wParam, next[m.message]++) << "thread " << m.message;
    }
}

TEST(HostWindow, AFullQueueRefusesFurtherPosts) {
    HostWindow window;
    // Nothing takes messages here, so posts 0 to 9999 fill the queue exactly and the next one is
    // refused.
    for (std::size_t i = 0; i < plat::kMaxQueuedHostMessages; ++i) ASSERT_TRUE(PostMessage(window.handle(), 1, i, 0));
    EXPECT_FALSE(PostMessage(window.handle(), 1, 0, 0));
    ASSERT_TRUE(window.GetMessage(0));
    EXPECT_TRUE(PostMessage(window.handle(), 1, 0, 0));
}

// Every posted lParam owns a heap block. Whatever happens to a post (delivered, refused, or left
// queued when the window goes away while posters still run), its block is freed exactly once.
TEST(HostWindow, NothingPostedLeaksWhenTheWindowDiesUnderPosters) {
    std::atomic<int> allocated{0}, freed{0};
    // Meant for blocks whose post succeeded; the posters free the refused ones themselves.
    const auto release = [&freed](intptr_t lParam) {
        delete reinterpret_cast<int*>(lParam);
        freed.fetch_add(1);
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    // Posters read the handle from here and not from the window object, which is destroyed while
    // they still run.
    std::atomic<plat::HostWindowHandle> target{0};
    {
        qtest::RecordingWindow window(release);
        target = window.handle();
        for (int t = 0; t < 3; ++t) {
            posters.emplace_back([&] {
                while (!stop.load()) {
                    int* block = new int(1);
                    allocated.fetch_add(1);
                    if (!PostMessage(target.load(), 2, 0, reinterpret_cast<intptr_t>(block))) {
                        delete block;  // a refused post leaves the block with its poster
                        freed.fetch_add(1);
                        // A refusal may also mean a full queue, so the poster gives up only when
                        // the handle is dead.
                        if (!plat::IsWindow(target.load())) return;
                    }
                }
            });
        }
        ASSERT_TRUE(window.WaitFor(100, 10000));
    }  // destroyed while the posters still post
    stop = true;
    // The totals are compared after the joins, when no poster can change them any more.
    for (auto& p : posters) p.join();
    EXPECT_EQ(allocated.load(), freed.load());
}

TEST(HostWindow, APumpThatThrowsLeavesTheRestQueued) {
    HostWindow window;
    for (uintptr_t i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(window.handle(), 5, i, 0));
    // Message 0 is handled, message 1 is taken and then throws, so message 2 alone is left in the
    // queue.
    EXPECT_THROW(window.Pump(0, [](const plat::HostMessage& m) {
        if (m.wParam == 1) throw std::runtime_error("host fault");
    }),
                 std::runtime_error);
    const auto left = window.GetMessage(0);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->wParam, 2u);
}

// Two modules giving back one block at once: one of them is told it was out, the other not.
TEST(HostBlocks, EachRecordedBlockIsForgottenOnceWhoeverRaces) {
    // The table serves the whole process, so counts are compared with what was there before and
    // not with 0.
    const std::size_t before = plat::RecordedHostBlocks();
    EXPECT_FALSE(plat::RecordHostBlock(nullptr));
    // The addresses of these ints serve as blocks; the vector does not grow, so they stay put.
    std::vector<int> blocks(500);
    for (int& b : blocks) ASSERT_TRUE(plat::RecordHostBlock(&b));
    EXPECT_EQ(plat::RecordedHostBlocks(), before + blocks.size());
    std::atomic<int> told{0};
    std::vector<std::thread> racers;
    for (int t = 0; t < 4; ++t)
        racers.emplace_back([&] {
            // Four threads try all 500 blocks, which makes 2000 calls, of which 500 in total may
            // answer true.
            for (int& b : blocks) told += plat::ForgetHostBlock(&b) ? 1 : 0;
        });
    for (auto& r : racers) r.join();
    EXPECT_EQ(told.load(), int(blocks.size()));
    EXPECT_EQ(plat::RecordedHostBlocks(), before);
    int never = 0;
    EXPECT_FALSE(plat::ForgetHostBlock(&never));
    EXPECT_FALSE(plat::ForgetHostBlock(nullptr));
}

}  // namespace
