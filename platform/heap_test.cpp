#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
