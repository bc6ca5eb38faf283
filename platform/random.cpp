/*
 * Keeps the state and the replacement source per thread, so CrtRand needs no lock.
 */
#include "platform/random.h"

#include <utility>

namespace plat {
namespace {

thread_local uint32_t t_state = 1;
thread_local std::function<int()> t_override;

}  // namespace

void CrtSrand(uint32_t seed) { t_state = seed; }

int CrtRand() {
    if (t_override) return t_override();
    // Unsigned arithmetic wraps modulo 2^32. Seed 1 gives 2745024, and 2745024 >> 16 is 41.
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}

ScopedRandSource::ScopedRandSource(std::function<int()> source)
    : previous_(std::exchange(t_override, std::move(source))) {}

ScopedRandSource::~ScopedRandSource() { t_override = std::move(previous_); }

}  // namespace plat
