// Posting to a host window and pumping it, beside a bare mutex-guarded deque doing the same
// pushes and pops: the cost of the handle lookup and the window's own queue.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "platform/host_window.h"

namespace {

constexpr int kBatch = 1000;

void BM_HostWindowPostPump(benchmark::State& state) {
    plat::HostWindow window;
    uintptr_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) plat::PostMessage(window.handle(), 1, static_cast<uintptr_t>(i), 0);
        window.Pump(0, [&sum](const plat::HostMessage& m) { sum += m.wParam; });
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_HostWindowPostPump);

void BM_BaselineLockedDeque(benchmark::State& state) {
    std::mutex mutex;
    std::deque<plat::HostMessage> queue;
    uintptr_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard lock(mutex);
            queue.push_back({1, 1, static_cast<uintptr_t>(i), 0});
        }
        for (int i = 0; i < kBatch; ++i) {
            std::lock_guard lock(mutex);
            sum += queue.front().wParam;
            queue.pop_front();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineLockedDeque);

}  // namespace

BENCHMARK_MAIN();
