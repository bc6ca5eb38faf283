/*
 * Keeps sign-in attempts by ID and decides from them whether another may go ahead. Old entries are
 * dropped only in IsAllowed, so it has to run before Record for the limits to reflect recent
 * attempts.
 */
#include "client/auth/login_attempt_table.h"

#include <algorithm>

bool LoginAttemptTable::IsAllowed(uint32_t now) {
    std::erase_if(entries_, [now](const LoginAttemptEntry& e) { return uint32_t(now - e.lastTick) > kExpiryMs; });
    if (entries_.size() >= kMaxEntries) return false;
    return std::none_of(entries_.begin(), entries_.end(),
                        [](const LoginAttemptEntry& e) { return e.failureCount >= kMaxFailures; });
}

void LoginAttemptTable::Record(std::u16string_view id, bool success, uint32_t now) {
    // IDs that agree in their first 255 units share one entry.
    const std::u16string_view key = id.substr(0, kMaxIdUnits);
    for (LoginAttemptEntry& e : entries_) {
        if (e.id == key) {
            e.lastTick = now;
            // A success renews the tick but does not clear earlier failures.
            if (!success) ++e.failureCount;
            return;
        }
    }
    entries_.push_back(LoginAttemptEntry{std::u16string(key), success ? 0u : 1u, now});
}
