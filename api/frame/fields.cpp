// The field table of the cached screen: one entry per attribute byte in
// index order, found in the screen copy itself or through the emulator's
// find-field service.
#include "field_index.h"
#include "state.h"

namespace tez {
namespace {

constexpr uint8_t kFirstAttributeByte = 0xC0;

// Makes room for entry `entries` (0-based) and the one after it.
bool RoomFor(SessionRecord* record, uint32_t entries) {
    if (entries < record->FieldCapacity) return true;
    const uint32_t capacity = record->FieldCapacity + TEZ_FIELD_CAPACITY_STEP;
    auto* grown = static_cast<FieldEntry*>(
        ResizeBlock(record->FieldTable, (capacity + 1) * sizeof(FieldEntry)));
    if (grown == nullptr) {
        record->FieldCapacity = 0;
        return false;
    }
    record->FieldTable = grown;
    record->FieldCapacity = static_cast<uint16_t>(capacity);
    return true;
}

// Adds the field whose attribute byte is at attrPos after `count` others.
bool AddField(SessionRecord* record, uint32_t count, uint16_t attrPos) {
    if (!RoomFor(record, count)) return false;
    FieldEntry* table = record->FieldTable;
    table[count] = FieldEntry{attrPos, record->PsBuffer[attrPos - 1], 0, 0};
    if (count > 0)
        table[count - 1].FieldLength =
            static_cast<uint16_t>(attrPos - table[count - 1].AttrPos - 1);
    return true;
}

// Closes a table of count fields: the last field runs to the end of the
// screen and, when the first attribute byte is not at index 1, on from the
// top; the entry after the last holds the length of that wrapped part.
void FinishTable(SessionRecord* record, uint16_t count) {
    record->FieldCount = count;
    if (count == 0) return;
    FieldEntry* table = record->FieldTable;
    FieldEntry& last = table[count - 1];
    last.FieldLength = static_cast<uint16_t>(record->PsLength - last.AttrPos);
    const uint16_t wrapped = static_cast<uint16_t>(table[0].AttrPos - 1);
    if (wrapped != 0) last.FieldFlags |= 1;
    table[count] = FieldEntry{0, 0, 0, wrapped};
}

int16_t ScanAttributeBytes(SessionRecord* record) {
    uint16_t count = 0;
    for (uint16_t index = 1; index <= record->PsLength; ++index) {
        if (record->PsBuffer[index - 1] < kFirstAttributeByte) continue;
        if (!AddField(record, count, index)) return TEZ_ERR_NO_MEMORY;
        ++count;
    }
    FinishTable(record, count);
    return TEZ_OK;
}

bool FieldFound(int16_t r) { return r == 0 || r == 53 || r == 54; }

constexpr int16_t kNoFields = 5;  // the find-field service's "no fields"

// The attribute byte of the field whose first data position is dataPos.
// A position the emulator counts on past the end of the screen continues
// at the top, so that the field table never points beyond the screen.
uint16_t AttributeOf(const SessionRecord* record, uint16_t dataPos) {
    if (dataPos <= 1 || record->PsLength == 0) return record->PsLength;
    return static_cast<uint16_t>((dataPos - 2u) % record->PsLength + 1);
}

// Asks the emulator for each field in turn, from the one after the end of
// the screen (the first on it) to the one that holds the last position.
int16_t AskEmulator(SessionRecord* record) {
    if (record->FieldTable == nullptr) return TEZ_ERR_NO_MEMORY;
    uint16_t position = record->PsLength;
    int16_t r = COMM_FindField(record, "T ", &position);
    if (r == kNoFields) {
        FinishTable(record, 0);
        return TEZ_OK;
    }
    if (!FieldFound(r)) return r;
    const uint16_t stop = AttributeOf(record, position);

    uint16_t count = 0;
    position = record->PsLength;
    // The fields come in index order from the first to the one that holds
    // the last position.  An answer that does not move on down the screen
    // (the emulator's, or a position past a field of length 0) ends the
    // table, so that it never holds more fields than the screen has
    // attribute bytes nor a length that runs backwards.
    while (count < record->PsLength) {
        r = COMM_FindField(record, "N ", &position);
        if (!FieldFound(r)) return r;
        const uint16_t attrPos = AttributeOf(record, position);
        if (count > 0 && attrPos <= record->FieldTable[count - 1].AttrPos) break;
        if (!AddField(record, count, attrPos)) return TEZ_ERR_NO_MEMORY;
        ++count;
        if (attrPos == stop) break;
        position = attrPos;
    }
    FinishTable(record, count);
    return TEZ_OK;
}

}  // namespace

int16_t BuildFieldTable(SessionRecord* record) {
    if (record->FieldTable != nullptr)
        record->FieldTable[0] = FieldEntry{0, 0, 0, record->PsLength};
    const int16_t r = g_lib.attrTableMode == 1 ? AskEmulator(record) : ScanAttributeBytes(record);
    IndexFieldTable(record);
    return r;
}

FieldEntry* FindFieldAt(SessionRecord* record, uint16_t index, uint16_t* ordinalOut) {
    if (FieldEntry* field = IndexedFieldAt(record, index, ordinalOut)) return field;
    FieldEntry* table = record->FieldTable;
    uint16_t passed = 0;
    while (passed < record->FieldCount && table[passed].AttrPos <= index) ++passed;
    if (passed > 0) {
        *ordinalOut = passed;
        return &table[passed - 1];
    }
    if (record->FieldCount == 0) {
        *ordinalOut = 0;
        return &table[0];
    }
    *ordinalOut = static_cast<uint16_t>(record->FieldCount - 1);
    return &table[record->FieldCount - 1];
}

}  // namespace tez
