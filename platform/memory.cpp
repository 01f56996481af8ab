// Movable memory blocks behind 32-bit handles.  A block is zeroed when it is
// allocated and every byte it gains later is zeroed too; bytes beyond its
// size are kept at zero, so that growing within the space it has is cheap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "tez/platform.h"

#ifdef TEZ_TEST_HOOKS
#include <atomic>

#include "internal/platform_faults.h"
#endif

namespace tezplat {
namespace {

#ifdef TEZ_TEST_HOOKS
std::atomic<uint32_t> g_failAt{0};
std::atomic<uint32_t> g_allocations{0};

// Counts an allocation; true for the one a test asked to fail.
bool InjectedFailure() {
    const uint32_t n = ++g_allocations;
    return g_failAt != 0 && n == g_failAt;
}
#else
constexpr bool InjectedFailure() { return false; }
#endif

struct MemBlock {
    std::mutex mutex;
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    unsigned locks = 0;
    ~MemBlock() { std::free(data); }
};

HandleTable<MemBlock>& Blocks() {
    static auto* table = new HandleTable<MemBlock>;
    return *table;
}

std::shared_ptr<MemBlock> BlockOf(uint32_t handle) {
    auto block = Blocks().Get(handle);
    if (!block) Fail(PLAT_ERROR_INVALID_HANDLE);
    return block;
}

// Resizes a block; false when it must move and may not.
bool Resize(MemBlock& block, size_t size, bool mayMove) {
    if (size <= block.capacity) {
        if (size < block.size) std::memset(block.data + size, 0, block.size - size);
        block.size = size;
        return true;
    }
    if (!mayMove) return false;
    auto* moved = static_cast<unsigned char*>(std::realloc(block.data, size));
    if (moved == nullptr) return false;
    std::memset(moved + block.capacity, 0, size - block.capacity);
    block.data = moved;
    block.size = size;
    block.capacity = size;
    return true;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatMemAlloc(uint32_t /*flags*/, uint32_t size) {
    if (InjectedFailure()) {
        Fail(PLAT_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto block = std::make_shared<MemBlock>();
    block->capacity = std::max<size_t>(size, 1);
    block->data = static_cast<unsigned char*>(std::calloc(block->capacity, 1));
    if (block->data == nullptr) {
        Fail(PLAT_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    block->size = size;
    return Blocks().Add(std::move(block));
}

void* PlatMemLock(uint32_t handle) {
    auto block = BlockOf(handle);
    if (!block) return nullptr;
    std::lock_guard lock(block->mutex);
    ++block->locks;
    return block->data;
}

int PlatMemUnlock(uint32_t handle) {
    auto block = BlockOf(handle);
    if (!block) return 0;
    std::lock_guard lock(block->mutex);
    if (block->locks == 0) {
        Fail(PLAT_ERROR_NOT_LOCKED);
        return 0;
    }
    return --block->locks > 0 ? 1 : 0;
}

uint32_t PlatMemSize(uint32_t handle) {
    auto block = BlockOf(handle);
    if (!block) return 0;
    std::lock_guard lock(block->mutex);
    return static_cast<uint32_t>(block->size);
}

uint32_t PlatMemReAlloc(uint32_t handle, uint32_t size, uint32_t flags) {
    auto block = BlockOf(handle);
    if (!block) return 0;
    std::lock_guard lock(block->mutex);
    // A locked block moves only when the caller allows it.
    const bool mayMove = block->locks == 0 || (flags & PLAT_GMEM_MOVEABLE);
    if (InjectedFailure() || !Resize(*block, size, mayMove)) {
        Fail(PLAT_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return handle;
}

uint32_t PlatMemFree(uint32_t handle) {
    if (!Blocks().Remove(handle)) {
        Fail(PLAT_ERROR_INVALID_HANDLE);
        return handle;
    }
    return 0;
}

#ifdef TEZ_TEST_HOOKS
void PlatTestFailAllocation(uint32_t nth) {
    g_allocations = 0;
    g_failAt = nth;
}

uint32_t PlatTestAllocationCount(void) { return g_allocations; }
#endif

}  // extern "C"
