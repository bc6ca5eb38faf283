// The process heap for buffers that cross the library boundary: whatever one side allocates here,
// the other side may size and free, whichever module it sits in.
#pragma once

#include <cstddef>

namespace plat {

// A block of `bytes` (0 is allowed), aligned for any type, zero-filled when asked; nullptr when the
// heap is exhausted or the size cannot be held.
void* HeapAlloc(std::size_t bytes, bool zeroFill = false);

// Frees a block of HeapAlloc; nullptr is allowed and does nothing.
void HeapFree(void* block);

// The size that was asked for the block; 0 for nullptr.
std::size_t HeapSize(const void* block);

}  // namespace plat
