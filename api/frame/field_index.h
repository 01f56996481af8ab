// Private to TEZ32: the index from screen positions to the fields of a
// session's field table, built with the table, so that a look-up by
// position costs the same for the first field and the last.
#pragma once
#include <cstdint>

#include "tez/tez.h"
#include "tez/tez_compat.h"

namespace tez {

// Builds the index of the record's field table as it now stands.
void IndexFieldTable(const SessionRecord* record);

// What FindFieldAt answers for index, from the index; null when the record
// has no current index (the caller then reads the table itself).
FieldEntry* IndexedFieldAt(SessionRecord* record, uint16_t index, uint16_t* ordinalOut);

}  // namespace tez
