// The proof that a join on the own local session server comes from this service's own session: a
// one-time value the session gives the server (in the same process) before it connects, and writes
// into its join where no other field of the own server is read: the low half in the game code, the
// high half in the multi flag. A record's user key proves nothing; this value nobody else has seen.
#pragma once

#include <cstdint>
#include <random>

#include "service/net/packets/session_packets.h"

// A fresh value, never 0 (0 is a join without one).
inline uint64_t NewOwnSeatToken() {
    std::random_device device;  // the system's unpredictable source
    for (;;) {
        const uint64_t token = (uint64_t(device()) << 32) | device();
        if (token != 0) return token;
    }
}

inline void PutOwnSeatToken(CRequestSessionPacket& join, uint64_t token) {
    join.uGameCode = uint32_t(token);
    join.multiFlag = uint32_t(token >> 32);
}

inline uint64_t OwnSeatTokenOf(const CRequestSessionPacket& join) {
    return (uint64_t(join.multiFlag) << 32) | join.uGameCode;
}
