/*
 * Keeps a locked set of the blocks given to the host, so that each is freed once. Copy enters a
 * block in this set first and in the process's table second, and undoes the first step when the
 * second fails.
 */
#include "client/handed_out_blocks.h"

#include <cstdlib>
#include <cstring>

#include "platform/host_blocks.h"

HandedOutBlocks::~HandedOutBlocks() {
    for (const void* block : blocks_) {
        plat::ForgetHostBlock(block);
        std::free(const_cast<void*>(block));
    }
}

uint8_t* HandedOutBlocks::Copy(const void* bytes, std::size_t size) {
    // malloc(0) may answer null: an empty frame still needs a block of its own.
    auto* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!block) return nullptr;
    if (size) std::memcpy(block, bytes, size);
    try {
        const std::lock_guard hold(mutex_);
        blocks_.insert(block);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    if (!plat::RecordHostBlock(block)) {
        Free(block);
        return nullptr;
    }
    return block;
}

bool HandedOutBlocks::Free(const void* block) {
    if (!block) return false;
    {
        const std::lock_guard hold(mutex_);
        if (blocks_.erase(block) == 0) return false;
    }
    // Forgotten before it is freed: afterwards another thread could get the same address and
    // record it anew.
    plat::ForgetHostBlock(block);
    std::free(const_cast<void*>(block));
    return true;
}

std::size_t HandedOutBlocks::Count() const {
    const std::lock_guard hold(mutex_);
    return blocks_.size();
}
