// What keeps a flood of hostile connections from crowding the users out of a test server: each
// address holds at most `connectionsPerAddress` connections at once (one more is closed as it comes),
// and a connection whose frame has not come whole `frameStallMs` after its first bytes arrived is
// closed. Connections of other addresses are served all the while. Admission runs on the listener's
// worker, so that a refused connection never reaches the server's thread; the rest on that thread.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "infra/locks.h"

namespace qmsg {

// Everything of a test runs on 127.0.0.1, a few hundred clients at most (bench/messenger_load logs
// 200 in at once, and the next round's come while the last's are closing).
struct FloodLimits {
    uint32_t connectionsPerAddress = 1024;
    uint32_t frameStallMs = 5000;
};

class FloodGuard {
public:
    explicit FloodGuard(FloodLimits limits = {}) : limits_(limits) {}
    FloodGuard(const FloodGuard&) = delete;
    FloodGuard& operator=(const FloodGuard&) = delete;

    // While nothing is admitted (before the server starts).
    void SetLimits(FloodLimits limits) { limits_ = limits; }
    const FloodLimits& limits() const { return limits_; }
    // Any thread: counts a connection of `address`; false, counting nothing, when the address holds
    // its bound.
    bool Admit(uint32_t address);
    void Leave(uint32_t address);
    void Clear();
    // Whether a frame that began to arrive at `partialSinceMs` (0: none is arriving) has stalled.
    bool Stalled(int64_t partialSinceMs, int64_t nowMs) const {
        return partialSinceMs != 0 && nowMs - partialSinceMs > int64_t(limits_.frameStallMs);
    }
    // How often stalls are looked for: a stalled connection is closed within a quarter more of the bound.
    int SweepEveryMs() const { return int(limits_.frameStallMs / 4 < 10 ? 10 : limits_.frameStallMs / 4); }

private:
    FloodLimits limits_;
    CSLock lock_{4000};
    std::unordered_map<uint32_t, uint32_t> held_;  // connections per address, under lock_
};

}  // namespace qmsg
