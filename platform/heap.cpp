#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {
namespace {

// Each block carries its asked size in front; the header keeps the block aligned as malloc's is.
struct alignas(std::max_align_t) Header {
    std::size_t bytes;
};

Header* HeaderOf(const void* block) {
    return reinterpret_cast<Header*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) - sizeof(Header));
}

}  // namespace

void* HeapAlloc(std::size_t bytes, bool zeroFill) {
    if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
    void* raw = zeroFill ? std::calloc(1, sizeof(Header) + bytes) : std::malloc(sizeof(Header) + bytes);
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<Header*>(raw);
    header->bytes = bytes;
    return header + 1;
}

void HeapFree(void* block) {
    if (block != nullptr) std::free(HeaderOf(block));
}

std::size_t HeapSize(const void* block) { return block == nullptr ? 0 : HeaderOf(block)->bytes; }

bool KeepFreedHeapMemory() {
#if defined(__GLIBC__)
    // Setting either bound also ends glibc's own raising of them, so both are set. A sanitizer's
    // allocator answers 0 and keeps its own ways.
    return mallopt(M_MMAP_THRESHOLD, int(kHeapMappedFrom)) == 1 && mallopt(M_TRIM_THRESHOLD, int(kHeapKeptFree)) == 1;
#else
    return false;
#endif
}

}  // namespace plat
