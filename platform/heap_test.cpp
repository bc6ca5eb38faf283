#include "platform/heap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(Heap, BlocksKeepTheirSizeAndAlignment) {
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(17), std::size_t(4096)}) {
        void* block = plat::HeapAlloc(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        EXPECT_EQ(plat::HeapSize(block), bytes);
        std::memset(block, 0xAB, bytes);  // ASan reports a block smaller than asked
        plat::HeapFree(block);
    }
}

TEST(Heap, ZeroFillAndTheEdges) {
    auto* block = static_cast<unsigned char*>(plat::HeapAlloc(64, true));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    plat::HeapFree(block);

    EXPECT_EQ(plat::HeapAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(plat::HeapAlloc(SIZE_MAX - 8), nullptr);
    plat::HeapFree(nullptr);
    EXPECT_EQ(plat::HeapSize(nullptr), 0u);
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Large and middle-sized blocks made, written and freed, as a decoded list and its stream are.
void AllocationRound() {
    std::vector<void*> blocks;
    for (int i = 0; i < 24; ++i) {
        const std::size_t size = i % 2 ? 48 * 1024 : 600 * 1024;
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, i, size);
        blocks.push_back(block);
    }
    for (void* block : blocks) std::free(block);
}

TEST(Heap, AProgramThatKeepsFreedMemoryFaultsNoPagesInAgain) {
    if (!plat::KeepFreedHeapMemory()) GTEST_SKIP() << "this heap takes no settings (a sanitizer's, or not glibc's)";
    AllocationRound();
    const long before = MinorFaults();
    for (int round = 0; round < 4; ++round) AllocationRound();
    // By default each round faults its 7 MiB in again: some 7000 pages in these four.
    EXPECT_LT(MinorFaults() - before, 100);
}

}  // namespace
