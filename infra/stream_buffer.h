// The byte buffers of the typed smart streams and of the packet images sealed from them. Packet
// bodies are built and freed by the thousand; a large one (a session's bulk data) would take fresh
// pages from the system whenever the heap has handed its last ones back, so buffers of the sizes
// large bodies take come in blocks of 16, 32 or 64 KiB (the largest frame fits the last) from a
// pool that keeps up to kPooledKeptPerSize bytes of each size for the next body. A buffer more than
// half of whose block it would leave empty, and any smaller or larger one, is the heap's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

inline constexpr std::size_t kPooledBlockSizes[] = {16 * 1024, 32 * 1024, 64 * 1024};
inline constexpr std::size_t kPooledKeptPerSize = std::size_t(4) << 20;

// One buffer, owned: given back to the pool or the heap when reset or destroyed.
class StreamBuffer {
public:
    StreamBuffer() = default;
    // At least `bytes`, uninitialized; empty when no memory could be had.
    static StreamBuffer Allocate(std::size_t bytes);

    StreamBuffer(StreamBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          pooled_(std::exchange(other.pooled_, false)) {}
    StreamBuffer& operator=(StreamBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            pooled_ = std::exchange(other.pooled_, false);
        }
        return *this;
    }
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;
    ~StreamBuffer() { reset(); }

    uint8_t* get() const { return data_; }
    // What the buffer holds, which for a pooled block is the block's size.
    std::size_t size() const { return size_; }
    bool IsPooled() const { return pooled_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset();

private:
    StreamBuffer(uint8_t* data, std::size_t size, bool pooled) : data_(data), size_(size), pooled_(pooled) {}

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool pooled_ = false;
};
