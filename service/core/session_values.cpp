/*
 * Keeps the shared entries in one vector and looks them up by linear scan. Set and Get cut keys to
 * the same length before Find, so an overlong key still meets its entry. Removal goes through
 * Remove, which closes the gap and keeps the order of the rest.
 */
#include "service/core/session_values.h"

uint32_t SessionValueStore::Set(std::u16string_view key, std::u16string_view value, uint32_t owner) {
    key = key.substr(0, kKeyUnits);
    value = value.substr(0, kValueUnits);
    const auto at = Find(key);
    if (!at) {
        if (value.empty() || entries_.size() >= kMaxEntries) return 0;
        entries_.push_back({std::u16string(key), std::u16string(value), owner});
        return 1;
    }
    // The stored owner is left alone here, so a change by another process doesn't move the entry
    // to it.
    if (value.empty()) Remove(*at);
    else entries_[*at].value = value;
    return 1;
}

uint32_t SessionValueStore::Get(std::u16string_view key, std::u16string& value) const {
    const auto at = Find(key.substr(0, kKeyUnits));
    if (!at) return 0;
    value = entries_[*at].value;
    return 1;
}

std::optional<std::size_t> SessionValueStore::Find(std::u16string_view key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> SessionValueStore::FindByOwner(uint32_t owner) const {
    if (owner == 0) return std::nullopt;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].owner == owner) return i;
    }
    return std::nullopt;
}

bool SessionValueStore::Remove(std::size_t index) {
    if (index >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Each removal shifts later indexes, so the search starts anew; owner 0 matches nothing and ends
// it at once.
void SessionValueStore::RemoveOwnedBy(uint32_t owner) {
    while (const auto at = FindByOwner(owner)) Remove(*at);
}
