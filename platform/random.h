// The C runtime's per-thread generator: srand/rand with the sequence x = x * 214013 + 2531011,
// output (x >> 16) & 0x7FFF, seed 1 on a thread that never seeded. Tests may replace the source of
// the calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

inline constexpr int kCrtRandMax = 0x7FFF;

void CrtSrand(uint32_t seed);
int CrtRand();

// While alive, CrtRand on this thread returns what `source` gives (CrtSrand is ignored).
class ScopedRandSource {
public:
    explicit ScopedRandSource(std::function<int()> source);
    ~ScopedRandSource();
    ScopedRandSource(const ScopedRandSource&) = delete;
    ScopedRandSource& operator=(const ScopedRandSource&) = delete;

private:
    std::function<int()> previous_;
};

}  // namespace plat
