// The list blocks' bookkeeping that the loader, the look-ups and the
// procedure calls share: platform blocks locked for their life, the lists
// this process has loaded and not unloaded, and the current procedure
// tables.
#include <algorithm>
#include <vector>

#include "lists.h"
#include "tez/platform.h"

namespace tezlists {
namespace {

// The list blocks this process has loaded and not yet unloaded.
std::vector<uint32_t>& LiveLists() {
    static std::vector<uint32_t> lists;
    return lists;
}

ProcedureTables g_current;

}  // namespace

void* BlockAddress(uint32_t block) {
    void* address = PlatMemLock(block);
    if (address != nullptr) PlatMemUnlock(block);
    return address;
}

uint32_t AllocateLocked(uint32_t size) {
    const uint32_t block = PlatMemAlloc(PLAT_GHND, size);
    if (block != 0) PlatMemLock(block);
    return block;
}

void ReleaseLocked(uint32_t block) {
    if (block == 0) return;
    PlatMemUnlock(block);
    PlatMemFree(block);
}

ListHeader* FindList(uint32_t handle) {
    const auto& lists = LiveLists();
    if (handle == 0 || std::find(lists.begin(), lists.end(), handle) == lists.end()) return nullptr;
    return static_cast<ListHeader*>(BlockAddress(handle));
}

uint8_t** TableAddresses(uint32_t tableBlock) {
    return tableBlock != 0 ? static_cast<uint8_t**>(BlockAddress(tableBlock)) : nullptr;
}

void AddList(uint32_t handle) { LiveLists().push_back(handle); }

void DropList(uint32_t handle) {
    auto& lists = LiveLists();
    const auto found = std::find(lists.begin(), lists.end(), handle);
    if (found != lists.end()) lists.erase(found);
}

void MakeProceduresCurrent(uint32_t indexBlock, uint32_t dataBlock) {
    g_current = ProcedureTables{indexBlock, dataBlock};
}

void ForgetProcedures(uint32_t indexBlock) {
    if (g_current.index == indexBlock) g_current = ProcedureTables{};
}

ProcedureTables CurrentProcedures() { return g_current; }

}  // namespace tezlists
