// Memory the library obtains for its session records, screen buffers and
// field tables: zeroed blocks of the platform's memory service, held
// locked at one address while the library uses them.  A block keeps its
// handle in front of the bytes the caller gets.
#include <cstring>

#include "state.h"
#include "tez/platform.h"

namespace tez {
namespace {

// The handle, padded so that the caller's bytes keep the block's alignment.
constexpr uint32_t kPrefix = 16;

unsigned char* Base(void* block) { return static_cast<unsigned char*>(block) - kPrefix; }

uint32_t HandleOf(void* block) {
    uint32_t handle = 0;
    std::memcpy(&handle, Base(block), sizeof handle);
    return handle;
}

}  // namespace

void* ObtainBlock(size_t size) {
    if (size > UINT32_MAX - kPrefix) return nullptr;
    const uint32_t handle = PlatMemAlloc(PLAT_GHND, static_cast<uint32_t>(size) + kPrefix);
    if (handle == 0) return nullptr;
    auto* base = static_cast<unsigned char*>(PlatMemLock(handle));
    if (base == nullptr) {
        PlatMemFree(handle);
        return nullptr;
    }
    std::memcpy(base, &handle, sizeof handle);
    return base + kPrefix;
}

void* ResizeBlock(void* block, size_t size) {
    if (size > UINT32_MAX - kPrefix) return nullptr;
    const uint32_t handle = HandleOf(block);
    if (PlatMemReAlloc(handle, static_cast<uint32_t>(size) + kPrefix, PLAT_GMEM_MOVEABLE) == 0)
        return nullptr;
    // The block may have moved: its address, with the lock count kept at 1.
    auto* base = static_cast<unsigned char*>(PlatMemLock(handle));
    PlatMemUnlock(handle);
    return base + kPrefix;
}

void ReleaseBlock(void* block) {
    if (block == nullptr) return;
    const uint32_t handle = HandleOf(block);
    PlatMemUnlock(handle);
    PlatMemFree(handle);
}

}  // namespace tez
