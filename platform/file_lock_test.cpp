#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FileLockTest : public qtest::IsolatedTest {
protected:
    std::string path() const { return root() + "/x.lock"; }
};

TEST_F(FileLockTest, ExcludesEveryOtherTakerAlsoInTheSameProcess) {
    // Separate relaxed load and store: a lost update shows, and no atomic covers for the lock.
    std::atomic<int> counter{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                plat::FileLock lock(path(), 10000);
                ASSERT_TRUE(lock.held());
                const int seen = counter.load(std::memory_order_relaxed);
                std::this_thread::yield();
                counter.store(seen + 1, std::memory_order_relaxed);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 800);
}

TEST_F(FileLockTest, ATakerThatGaveUpDoesNotHoldUpTheQueue) {
    auto holder = std::make_unique<plat::FileLock>(path(), 1000);
    ASSERT_TRUE(holder->held());
    EXPECT_FALSE(plat::FileLock(path(), 20).held());  // its ticket stays in the queue
    holder.reset();
    const auto start = Clock::now();
    plat::FileLock next(path(), 10000);
    EXPECT_TRUE(next.held());
    EXPECT_LT(Clock::now() - start, 5s);
}

// A holder that is stopped keeps the lock, but a waiter gives up after its own time-out; once the
// holder goes on and lets go, the lock is free again.
TEST_F(FileLockTest, AStoppedHolderMakesWaitersFailOnTimeNotHang) {
    auto child = qtest::HelperProcess::Start("platform_helper", {"lock-hold", path()});
    const auto until = Clock::now() + 10s;
    while (child.Output().find("held") == std::string::npos && Clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_NE(child.Output().find("held"), std::string::npos) << child.Output();
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    const auto start = Clock::now();
    EXPECT_FALSE(plat::FileLock(path(), 300).held());
    EXPECT_LT(Clock::now() - start, 5s);
    ::kill(child.pid(), SIGCONT);
    child.Kill();
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_TRUE(plat::FileLock(path(), 10000).held());
}

TEST_F(FileLockTest, RefusesALockFileItCannotTrust) {
    EXPECT_FALSE(plat::FileLock(root() + "/missing/x.lock", 100).held());
    ASSERT_EQ(::symlink(path().c_str(), (root() + "/link.lock").c_str()), 0);
    EXPECT_FALSE(plat::FileLock(root() + "/link.lock", 100).held());
}

}  // namespace
