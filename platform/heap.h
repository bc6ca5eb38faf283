// The process heap for buffers that cross the library boundary: whatever one side allocates here,
// the other side may size and free, whichever module it sits in; and how a program's heap keeps what
// it frees.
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

// Keeps memory the program frees in its heap for its next allocations. By default the C library
// hands the heap's top back to the system once 128 KiB lie free there and maps larger blocks one by
// one (raising both bounds only as it sees such blocks freed), so a program that builds and frees
// large lists and packet bodies round after round faults their pages in again each round. After this
// call blocks below kHeapMappedFrom come from the heap, and its top is handed back only once more
// than kHeapKeptFree lies free there. For programs only, first thing in main: the heap is the whole
// process's, and a library never changes it behind its host. False where the C library takes no
// such settings (another C library, a sanitizer's allocator); nothing changes then.
inline constexpr std::size_t kHeapMappedFrom = std::size_t(4) << 20;
inline constexpr std::size_t kHeapKeptFree = std::size_t(32) << 20;
bool KeepFreedHeapMemory();

}  // namespace plat
