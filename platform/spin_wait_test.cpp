#include "platform/spin_wait.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace {

using namespace std::chrono_literals;

// A manual-reset event word with its sleeper count, as a named event keeps them.
struct ManualEvent {
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> sleepers{0};
    plat::WaitTarget target() { return plat::WaitTarget{&word, false, true, &sleepers}; }
};

// The thread's scheduler state reads "S" (asleep) in /proc.
bool Sleeping(pid_t tid) {
    if (tid == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

bool Within(const std::atomic<bool>& flag, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs `body` on a thread of its own: how a thread's looks ended before decides whether it spins.
template <class Body>
void OnFreshThread(Body&& body) {
    std::thread t(std::forward<Body>(body));
    t.join();
}

TEST(SpinWait, SpinUntilSeesAnotherThreadsChangeAndGivesUpAfterItsBudget) {
    if (!plat::SpinningPays()) GTEST_SKIP() << "one processor: nothing spins";
    OnFreshThread([] {
        std::atomic<bool> flag{false};
        EXPECT_FALSE(plat::SpinUntil([&] { return flag.load(); }, 100us));
        std::thread setter([&] { flag.store(true); });
        // Spinning past the change would never end: the budget is far longer than the test runs.
        const bool seen = plat::SpinUntil([&] { return flag.load(); }, 3600s);
        setter.join();
        EXPECT_TRUE(seen);
    });
}

// How many looks each of `calls` spins takes, for a condition that is true from its `answerAt`-th
// look of every spin on (0: never).
std::vector<int> LooksPerSpin(int calls, int answerAt, std::chrono::nanoseconds budget) {
    std::vector<int> looks;
    for (int i = 0; i < calls; ++i) {
        int n = 0;
        plat::SpinUntil([&] { return ++n == answerAt; }, budget);
        looks.push_back(n);
    }
    return looks;
}

TEST(SpinWait, AThreadWhoseLooksKeepMissingOnlyProbesUntilTheyAreAnsweredAgain) {
    if (!plat::SpinningPays()) GTEST_SKIP() << "one processor: nothing spins";
    OnFreshThread([] {
        // Spins that run out of budget: after a few, most calls look once and return.
        const std::vector<int> missed = LooksPerSpin(4 * plat::kSpinProbeEvery, 0, 20us);
        EXPECT_GT(missed.front(), 1);
        const int spun = int(std::count_if(missed.end() - plat::kSpinProbeEvery, missed.end(), [](int n) { return n > 1; }));
        EXPECT_EQ(spun, 1) << "of the last " << plat::kSpinProbeEvery << " missed spins, only the probe should look on";
        // Answers on the second look: the probes find them, and the thread spins on every call again.
        const std::vector<int> answered = LooksPerSpin(20 * plat::kSpinProbeEvery, 2, 3600s);
        EXPECT_TRUE(std::all_of(answered.end() - plat::kSpinProbeEvery, answered.end(), [](int n) { return n == 2; }))
            << "the thread did not spin again once its looks were answered";
    });
}

TEST(SpinWait, TheProcessorsCountedAreThoseTheThreadMayRunOn) {
    OnFreshThread([] {
        cpu_set_t allowed;
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(plat::ProcessorCount(), 1);
    });
}

TEST(SpinWait, ASleepOnASignalledWordEndsAtTheNextSignalAfterAReset) {
    ManualEvent event;
    event.word.store(1);
    std::atomic<bool> woken{false}, signalled{false};
    std::atomic<pid_t> tid{0};
    std::thread sleeper([&] {
        tid.store(::gettid());
        // As a reader does: sleeps until the signal it waits for, looking again after any wake.
        while (!signalled.load()) plat::SleepWhileWord(event.target(), 1, [&] { return !signalled.load(); }, 60000);
        woken.store(true);
    });
    // Counted and in the kernel's wait: a signal before that could be missed by design.
    for (int i = 0; i < 10000 && !(event.sleepers.load() == 1 && Sleeping(tid.load())); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(event.sleepers.load(), 1u);
    EXPECT_FALSE(woken.load());
    // The reset alone wakes nobody; the signal after it must.
    signalled.store(true);
    event.word.store(0);
    plat::detail::SetWord(event.target());
    EXPECT_TRUE(Within(woken, 10s)) << "the signal after the reset did not wake the sleeper";
    sleeper.join();
    EXPECT_EQ(event.sleepers.load(), 0u);
}

TEST(SpinWait, ASleepOnAWordThatReadsOtherwiseOrThatIsNoLongerWantedReturnsAtOnce) {
    ManualEvent event;
    event.word.store(1);
    plat::SleepWhileWord(event.target(), 1, [] { return false; }, 3600000);
    EXPECT_EQ(event.sleepers.load(), 0u);
    event.word.store(0);
    std::atomic<bool> returned{false};
    std::thread sleeper([&] {
        plat::SleepWhileWord(event.target(), 1, [] { return true; }, 60000);
        returned.store(true);
    });
    EXPECT_TRUE(Within(returned, 10s));
    if (!returned.load()) {
        event.word.store(1);
        plat::detail::SetWord(event.target());
    }
    sleeper.join();
    EXPECT_EQ(event.sleepers.load(), 0u);
}

}  // namespace

