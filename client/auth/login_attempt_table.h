// LoginAttemptTable: recent sign-in attempts by ID, which stop sign-ins once too many IDs were tried
// or one ID failed too often within the last three minutes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LoginAttemptEntry {
    std::u16string id;  // at most 255 units
    uint32_t failureCount = 0;
    uint32_t lastTick = 0;  // tick count of the last attempt
};

class LoginAttemptTable {
public:
    static constexpr uint32_t kExpiryMs = 180000;
    static constexpr size_t kMaxEntries = 30;
    static constexpr uint32_t kMaxFailures = 20;
    static constexpr size_t kMaxIdUnits = 255;

    // Drops entries older than the expiry (tick differences unsigned, so wrapping is harmless); then
    // false with 30 entries or more, or with any entry at 20 failures or more.
    bool IsAllowed(uint32_t now);
    // Refreshes the ID's entry (a failure adds one to its count) or appends one.
    void Record(std::u16string_view id, bool success, uint32_t now);

    const std::vector<LoginAttemptEntry>& Entries() const { return entries_; }

private:
    std::vector<LoginAttemptEntry> entries_;
};
