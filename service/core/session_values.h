// The key-value store that the client processes of one service share: entries {key of 31 units,
// value of 255, owner process}, in the order they were made, in memory only. Keys compare exactly
// (case-sensitive, whole text); the owner is the first writer. The store holds at most
// kMaxEntries; a new key beyond that is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SessionValueStore {
public:
    static constexpr std::size_t kMaxEntries = 1024;
    static constexpr std::size_t kKeyUnits = 31;
    static constexpr std::size_t kValueUnits = 255;

    struct Entry {
        std::u16string key;
        std::u16string value;
        uint32_t owner = 0;
    };

    // 1 stored, changed or removed (an empty value removes); 0 for an empty value of an absent
    // key, or a new key when the store is full.
    uint32_t Set(std::u16string_view key, std::u16string_view value, uint32_t owner);
    // 1 with the value copied; 0 for an absent key (`value` untouched).
    uint32_t Get(std::u16string_view key, std::u16string& value) const;

    std::optional<std::size_t> Find(std::u16string_view key) const;
    // The first entry of the owner; owner 0 never matches.
    std::optional<std::size_t> FindByOwner(uint32_t owner) const;
    bool Remove(std::size_t index);
    void RemoveOwnedBy(uint32_t owner);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};
