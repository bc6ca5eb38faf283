#include "infra/stream_buffer.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kSizes = std::size(kPooledBlockSizes);

// Free blocks by size, last freed first (its pages are the likeliest still in cache).
class BlockPool {
public:
    BlockPool() {
        for (std::size_t i = 0; i < kSizes; ++i) free_[i].reserve(Kept(i));
    }
    uint8_t* Take(std::size_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint8_t*>& blocks = free_[size];
        if (blocks.empty()) return nullptr;
        uint8_t* block = blocks.back();
        blocks.pop_back();
        return block;
    }
    // False when the pool holds enough of this size already: the caller frees the block.
    bool Give(std::size_t size, uint8_t* block) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint8_t*>& blocks = free_[size];
        if (blocks.size() >= Kept(size)) return false;
        blocks.push_back(block);  // within the capacity reserved: never allocates
        return true;
    }

private:
    static std::size_t Kept(std::size_t size) { return kPooledKeptPerSize / kPooledBlockSizes[size]; }

    std::mutex lock_;
    std::array<std::vector<uint8_t*>, kSizes> free_;
};

// Never destroyed: a packet may give its buffer back while the program's statics are going away.
BlockPool& Pool() {
    static BlockPool* pool = new BlockPool;
    return *pool;
}

// The pooled size for a buffer of `bytes`, or kSizes when it is the heap's.
std::size_t SizeFor(std::size_t bytes) {
    for (std::size_t i = 0; i < kSizes; ++i) {
        if (bytes <= kPooledBlockSizes[i]) return bytes * 2 > kPooledBlockSizes[i] ? i : kSizes;
    }
    return kSizes;
}

std::size_t SizeIndexOf(std::size_t blockSize) {
    std::size_t i = 0;
    while (i < kSizes && kPooledBlockSizes[i] != blockSize) ++i;
    return i;
}

}  // namespace

StreamBuffer StreamBuffer::Allocate(std::size_t bytes) {
    const std::size_t size = SizeFor(bytes);
    if (size == kSizes) {
        auto* data = new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
        return data ? StreamBuffer(data, bytes, false) : StreamBuffer();
    }
    uint8_t* block = Pool().Take(size);
    if (!block) block = new (std::nothrow) uint8_t[kPooledBlockSizes[size]];
    return block ? StreamBuffer(block, kPooledBlockSizes[size], true) : StreamBuffer();
}

void StreamBuffer::reset() {
    if (!data_) return;
    if (!pooled_ || !Pool().Give(SizeIndexOf(size_), data_)) delete[] data_;
    data_ = nullptr;
    size_ = 0;
    pooled_ = false;
}
