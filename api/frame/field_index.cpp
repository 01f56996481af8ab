// The position index of each session's field table: for every screen
// position, how many fields from the start of the table have their
// attribute byte at or before it (the fields a look-up passes).  One index
// per record of the process's table, rebuilt whenever the table is.
#include "field_index.h"

#include <algorithm>
#include <array>
#include <vector>

#include "state.h"

namespace tez {
namespace {

struct FieldIndex {
    const FieldEntry* table = nullptr;  // the table it was built for
    uint16_t count = 0;
    std::vector<uint16_t> passed;  // by position 0 .. highest attribute position
};

std::array<FieldIndex, TEZ_MAX_SESSIONS> g_indexes;

// The index slot of a record of the process's table (slot h - 1 for
// handle h); null for any other record.
FieldIndex* SlotOf(const SessionRecord* record) {
    for (size_t i = 0; i < TEZ_MAX_SESSIONS; ++i)
        if (g_lib.sessions.Records[i] == record) return &g_indexes[i];
    return nullptr;
}

}  // namespace

void IndexFieldTable(const SessionRecord* record) {
    FieldIndex* slot = SlotOf(record);
    if (slot == nullptr) return;
    slot->table = record->FieldTable;
    slot->count = record->FieldTable != nullptr ? record->FieldCount : 0;
    // A look-up passes the fields up to the first whose attribute position
    // lies beyond the index: the count of leading fields whose highest
    // attribute position is at most the index.
    uint16_t highest = 0;
    std::vector<uint16_t> reach(slot->count);
    for (uint16_t i = 0; i < slot->count; ++i) {
        highest = std::max(highest, record->FieldTable[i].AttrPos);
        reach[i] = highest;
    }
    slot->passed.assign(static_cast<size_t>(highest) + 1, 0);
    uint16_t passed = 0;
    for (size_t p = 0; p < slot->passed.size(); ++p) {
        while (passed < slot->count && reach[passed] <= p) ++passed;
        slot->passed[p] = passed;
    }
}

FieldEntry* IndexedFieldAt(SessionRecord* record, uint16_t index, uint16_t* ordinalOut) {
    const FieldIndex* slot = SlotOf(record);
    if (slot == nullptr || slot->table != record->FieldTable || slot->count != record->FieldCount ||
        slot->count == 0)
        return nullptr;
    const uint16_t passed = slot->passed[std::min<size_t>(index, slot->passed.size() - 1)];
    if (passed > 0) {
        *ordinalOut = passed;
        return &record->FieldTable[passed - 1];
    }
    *ordinalOut = static_cast<uint16_t>(slot->count - 1);
    return &record->FieldTable[slot->count - 1];
}

}  // namespace tez
