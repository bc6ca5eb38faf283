// What a decoder allocates, counted while it runs: a forged count or length must not make it
// allocate more than the bytes it was given can justify. A target installs the hooks once in
// LLVMFuzzerInitialize and runs each decode through Decode.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdlib>

namespace fuzz_alloc {

inline thread_local bool counting = false;
inline thread_local size_t allocated = 0;

inline void OnMalloc(const volatile void*, size_t size) {
    if (counting) allocated += size;
}
inline void OnFree(const volatile void*) {}

inline void Install() { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); }

// A list element takes a few wire bytes at least, and in memory it may hold text buffers of some KiB;
// so the bound is per input byte, plus the object's own buffers. A count or length taken on trust
// overshoots it by orders of magnitude.
inline constexpr size_t kBytesPerInputByte = 4096;
inline constexpr size_t kFixedAllowance = size_t(1) << 20;

// Runs `decode` and aborts when it allocated more than `bound` bytes; returns its result.
template <class F>
auto Within(size_t bound, F decode) {
    allocated = 0;
    counting = true;
    auto result = decode();
    counting = false;
    if (allocated > bound) std::abort();
    return result;
}

// Runs `decode` and aborts when it allocated more than `inputBytes` justify; returns its result.
template <class F>
auto Decode(size_t inputBytes, F decode) {
    return Within(kFixedAllowance + inputBytes * kBytesPerInputByte, decode);
}

}  // namespace fuzz_alloc
