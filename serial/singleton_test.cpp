#include "serial/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gBuilt{0};
std::atomic<int> gFailuresLeft{0};

class Manager : public AtomicSingleton<Manager> {
    friend class AtomicSingleton<Manager>;
    Manager() {
        if (gFailuresLeft.fetch_sub(1) > 0) throw std::runtime_error("not now");
        ++gBuilt;
    }
};

class Flaky : public AtomicSingleton<Flaky> {
    friend class AtomicSingleton<Flaky>;
    Flaky() {
        if (gFailuresLeft.fetch_sub(1) > 0) throw std::runtime_error("not now");
    }
};

class Keeper : public Singleton2<Keeper> {
public:
    Keeper() { ++built; }
    static inline std::atomic<int> built{0};
};

class Local : public Singleton<Local> {
public:
    Local() { ++built; }
    static inline std::atomic<int> built{0};
};

template <class F>
std::set<void*> FromThreads(int count, F get) {
    std::atomic<bool> go{false};
    std::vector<void*> seen(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = get();
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    return {seen.begin(), seen.end()};
}

TEST(Singletons, ManyFirstUsesAtOnceBuildOneInstance) {
    gFailuresLeft = 0;
    const std::set<void*> managers = FromThreads(16, [] { return static_cast<void*>(Manager::GetInstance()); });
    EXPECT_EQ(managers.size(), 1u);
    EXPECT_NE(*managers.begin(), nullptr);
    EXPECT_EQ(gBuilt.load(), 1);

    const std::set<void*> keepers = FromThreads(16, [] { return static_cast<void*>(Keeper::GetInstance()); });
    EXPECT_EQ(keepers.size(), 1u);
    EXPECT_EQ(Keeper::built.load(), 1);

    const std::set<void*> locals = FromThreads(16, [] { return static_cast<void*>(Local::GetInstance()); });
    EXPECT_EQ(locals.size(), 1u);
    EXPECT_EQ(Local::built.load(), 1);
}

// A creation that fails answers null to its caller and leaves the next caller to try again,
// rather than leaving everyone waiting for an instance that never comes.
TEST(Singletons, AFailedAtomicCreationIsRetriedByTheNextCaller) {
    gFailuresLeft = 3;
    const std::set<void*> seen = FromThreads(8, [] { return static_cast<void*>(Flaky::GetInstance()); });
    Flaky* const instance = Flaky::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Flaky::GetInstance(), instance);
    for (void* p : seen) EXPECT_TRUE(p == nullptr || p == instance);
    EXPECT_TRUE(seen.count(nullptr));
}

}  // namespace
