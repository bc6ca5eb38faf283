// The heap blocks the library has handed to its host: reply frames that did not fit the host's
// buffer and the event copies posted to its windows. The host gives each back with
// ZTCO_MemoryFree, which frees only a block of this list, once. Each is also recorded in the
// process's table (platform/host_blocks.h), where a bridge library between host and library tells
// them from other pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

class HandedOutBlocks {
public:
    HandedOutBlocks() = default;
    ~HandedOutBlocks();  // frees what the host never gave back
    HandedOutBlocks(const HandedOutBlocks&) = delete;
    HandedOutBlocks& operator=(const HandedOutBlocks&) = delete;

    // A new block holding a copy of the `size` bytes, recorded; null when no memory could be had.
    uint8_t* Copy(const void* bytes, std::size_t size);
    // Frees the block when it is recorded; anything else (null, the host's own, freed) is ignored.
    bool Free(const void* block);
    std::size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> blocks_;
};
