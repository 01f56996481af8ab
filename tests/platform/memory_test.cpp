// Movable memory blocks.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tez/platform.h"

namespace {

bool ZeroFrom(const unsigned char* p, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

TEST(PlatMemory, AllocatedBlocksAreZeroed) {
    const uint32_t h = PlatMemAlloc(PLAT_GHND, 606);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(PlatMemSize(h), 606u);
    auto* p = static_cast<unsigned char*>(PlatMemLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ZeroFrom(p, 0, 606));
    PlatMemUnlock(h);
    EXPECT_EQ(PlatMemFree(h), 0u);
}

TEST(PlatMemory, ReallocKeepsDataAndZeroesNewBytes) {
    const uint32_t h = PlatMemAlloc(PLAT_GHND, 100);
    auto* p = static_cast<unsigned char*>(PlatMemLock(h));
    std::memset(p, 0xEE, 100);
    PlatMemUnlock(h);
    // Shrink, then grow back past the old size: the dropped bytes come back as zeros.
    ASSERT_EQ(PlatMemReAlloc(h, 40, PLAT_GMEM_MOVEABLE), h);
    ASSERT_EQ(PlatMemReAlloc(h, 5000, PLAT_GMEM_MOVEABLE), h);
    EXPECT_EQ(PlatMemSize(h), 5000u);
    p = static_cast<unsigned char*>(PlatMemLock(h));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], 0xEE) << i;
    EXPECT_TRUE(ZeroFrom(p, 40, 5000));
    PlatMemUnlock(h);
    PlatMemFree(h);
}

TEST(PlatMemory, LockCountsAndHandles) {
    const uint32_t h = PlatMemAlloc(PLAT_GHND, 8);
    void* first = PlatMemLock(h);
    EXPECT_EQ(PlatMemLock(h), first);
    EXPECT_NE(PlatMemUnlock(h), 0) << "still locked once";
    EXPECT_EQ(PlatMemUnlock(h), 0);
    EXPECT_EQ(PlatMemUnlock(h), 0);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_NOT_LOCKED);
    EXPECT_EQ(PlatMemFree(h), 0u);
    EXPECT_EQ(PlatMemFree(h), h) << "freeing twice fails with the handle";
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlatMemLock(h), nullptr);
    EXPECT_EQ(PlatMemSize(h), 0u);
    EXPECT_EQ(PlatMemReAlloc(h, 10, PLAT_GMEM_MOVEABLE), 0u);
    EXPECT_EQ(PlatMemLock(0), nullptr);
}

TEST(PlatMemory, LockedBlockMovesOnlyWhenAllowed) {
    const uint32_t h = PlatMemAlloc(PLAT_GHND, 16);
    PlatMemLock(h);
    EXPECT_EQ(PlatMemReAlloc(h, 8, 0), h) << "shrinking stays in place";
    EXPECT_EQ(PlatMemReAlloc(h, 1 << 20, 0), 0u);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(PlatMemSize(h), 8u);
    EXPECT_EQ(PlatMemReAlloc(h, 1 << 20, PLAT_GMEM_MOVEABLE), h);
    PlatMemUnlock(h);
    PlatMemFree(h);
}

TEST(PlatMemory, HandlesAreDistinctAndNeverReusedAtOnce) {
    std::vector<uint32_t> handles;
    for (int i = 0; i < 50; ++i) handles.push_back(PlatMemAlloc(PLAT_GHND, 0));
    const uint32_t freed = handles[10];
    PlatMemFree(freed);
    const uint32_t next = PlatMemAlloc(PLAT_GHND, 4);
    EXPECT_NE(next, freed);
    handles.push_back(next);
    for (uint32_t h : handles) {
        EXPECT_NE(h, 0u);
        if (h != freed) {
            EXPECT_NE(PlatMemLock(h), nullptr);
            PlatMemFree(h);
        }
    }
}

}  // namespace
