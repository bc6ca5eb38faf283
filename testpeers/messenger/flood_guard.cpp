/*
 * Keeps a count per address, raised by Admit and lowered by Leave, under one lock.
 */
#include "testpeers/messenger/flood_guard.h"

namespace qmsg {

bool FloodGuard::Admit(uint32_t address) {
    CSLockGuard guard(lock_);
    // An address not yet in the map starts at 0.
    uint32_t& held = held_[address];
    if (held >= limits_.connectionsPerAddress) return false;
    ++held;
    return true;
}

void FloodGuard::Leave(uint32_t address) {
    CSLockGuard guard(lock_);
    const auto it = held_.find(address);
    // A Leave that comes after Clear finds no entry.
    if (it == held_.end()) return;
    // Erased at 0, so departed addresses take no room.
    if (--it->second == 0) held_.erase(it);
}

void FloodGuard::Clear() {
    CSLockGuard guard(lock_);
    held_.clear();
}

}  // namespace qmsg
