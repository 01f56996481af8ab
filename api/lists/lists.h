// Private to TEZ32, lists floor (api/lists/): the loaded match list's block
// and the process-wide state that the list, form and procedure calls share.
// Built on the floors below (api/screen/, api/tasks/, api/frame/); the
// bookkeeping of the blocks is bookkeeping.cpp, which the loader and the
// look-ups call and which calls no other list file.
#pragma once
#include <cstdint>

#include "../frame/state.h"
#include "../frame/trace.h"
#include "listfile.h"

namespace tezlists {

// The head of a list block; the entries (ScanList) follow, then the text
// area, then the item area.
#pragma pack(push, 1)
struct ListHeader {
    uint32_t Table1;     // block: N entry addresses, then the entries' data
    uint32_t Table2;     // block: N addresses of form-parameter records
    uint32_t ProcIndex;  // procedure index block
    uint32_t ProcData;   // procedure data block
    uint16_t EntryCount;
};
#pragma pack(pop)
static_assert(sizeof(ListHeader) == 18, "list header size");

inline ScanList* ListEntries(ListHeader* list) {
    return reinterpret_cast<ScanList*>(reinterpret_cast<uint8_t*>(list) + sizeof(ListHeader));
}

// The address of a block that stays locked from allocation to release
// (list and table blocks do, so the addresses handed out stay valid).
void* BlockAddress(uint32_t block);
// Allocates a zeroed movable block and locks it for its life; 0 on failure.
uint32_t AllocateLocked(uint32_t size);
void ReleaseLocked(uint32_t block);

// The lists this process has loaded and not unloaded: a loaded list is
// added, an unloaded one dropped.
void AddList(uint32_t handle);
void DropList(uint32_t handle);
// The list block of a handle this process loaded and has not unloaded, or
// null.
ListHeader* FindList(uint32_t handle);

// The entry addresses of a list's table 1 or table 2 (null when that table
// is not loaded); entry k is at [k - 1] and is null when it has no data.
uint8_t** TableAddresses(uint32_t tableBlock);

// The first entry whose name equals the first 8 bytes of name, letter case
// ignored (1-based), or 0.
uint16_t EntryByName(ListHeader* list, const char* name);

// Unpacks the form-parameter record at record into parms.
void UnpackListRecord(const uint8_t* record, FormParms* parms);

// A list's procedure index and data blocks (0 when it has none).
struct ProcedureTables {
    uint32_t index = 0;
    uint32_t data = 0;
};

// The process's current procedure tables: those of the list loaded last
// with them; cleared when that list is unloaded.
void MakeProceduresCurrent(uint32_t indexBlock, uint32_t dataBlock);
void ForgetProcedures(uint32_t indexBlock);
ProcedureTables CurrentProcedures();

}  // namespace tezlists
