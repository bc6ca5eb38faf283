// Races N threads on the first GetInstance of the locale manager and prints how many distinct
// instances they saw and how many locales the one they share holds.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "config/locale_manager.h"

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    std::vector<CZTLocaleManager*> seen(static_cast<std::size_t>(threads), nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            seen[static_cast<std::size_t>(i)] = CZTLocaleManager::GetInstance();
        });
    }
    for (auto& t : pool) t.join();
    const std::set<CZTLocaleManager*> distinct(seen.begin(), seen.end());
    std::printf("instances=%zu locales=%zu\n", distinct.size(), (*distinct.begin())->GetLocaleMap().size());
    return distinct.size() == 1 && *distinct.begin() != nullptr ? 0 : 1;
}
