// Bytes that the server sends in numbered chunks, joined in order and never past a limit set when
// the first chunk arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ChunkAssembly {
public:
    // Starts over, taking at most `limit` bytes.
    void Start(std::size_t limit) {
        bytes_.clear();
        limit_ = limit;
        started_ = true;
    }
    // Appends the chunk; false, and the assembly ended, when it would pass the limit or none is
    // started.
    bool Append(std::span<const uint8_t> chunk) {
        if (!started_ || chunk.size() > limit_ - bytes_.size()) {
            End();
            return false;
        }
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
        return true;
    }
    // Drops the bytes and their memory.
    void End() {
        std::vector<uint8_t>().swap(bytes_);
        started_ = false;
        limit_ = 0;
    }

    bool started() const { return started_; }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t limit_ = 0;
    bool started_ = false;
};
