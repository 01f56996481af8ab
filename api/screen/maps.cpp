// Screen maps: copying a whole screen into a flat record (map in) or
// filling it from one (map out) through the map's entries, checking that
// the screen still has a map's layout, and taking the map of the screen on
// display.
#include <algorithm>

#include "screen.h"
#include "tez/tez.h"
#include "tez/platform.h"

namespace tez {
namespace {

constexpr uint16_t kDataAreaRead = TEZ_GET_NO_REFRESH | TEZ_GET_ATTRIBUTE_AS_FILL;

constexpr int16_t kMapStatusDone = 0;

// The length a field has for a map: its wrapped part included.
uint16_t MapLengthOf(const SessionRecord* record, const FieldEntry& field) {
    return Wraps(field) ? static_cast<uint16_t>(field.FieldLength + WrappedLength(record))
                        : field.FieldLength;
}

// Marks an entry done, or failed with the negated code.
bool Mark(MapEntry& entry, int16_t result) {
    if (result >= 0) {
        entry.MapStatus = kMapStatusDone;
        entry.MapFlags = static_cast<uint8_t>(entry.MapFlags & ~TEZ_MAP_FAILED);
        return true;
    }
    entry.MapStatus = static_cast<uint8_t>(-result);
    entry.MapFlags |= TEZ_MAP_FAILED;
    return false;
}

// The walk over a record that map in and map out share: each entry with
// `flag` takes its MapLength bytes (or what is left), with option 0x08 one
// separator byte after it.  move.Slot(offset, chunk) prepares an entry's
// slot, move(entry, row, col, offset, chunk) reads or writes the entry and
// returns its code; an entry whose position cannot be converted fails with
// that code and keeps its bytes of the record.
template <typename Move>
int16_t WalkRecord(SessionRecord* record, ScreenMap* map, uint16_t* lengthInOut, uint16_t options,
                   uint8_t flag, Move move) {
    MapEntry* entries = TezScreenMapEntries(map);
    uint32_t room = *lengthInOut;
    uint32_t offset = 0;
    uint16_t failed = 0, separators = 0;
    bool overflow = false;
    for (uint16_t k = 0; k < map->MapCount && !overflow; ++k) {
        MapEntry& entry = entries[k];
        if ((entry.MapFlags & flag) == 0) continue;
        if (room == 0) {      // the record is full while entries remain: nothing
            overflow = true;  // of this one is read or written
            break;
        }
        const uint32_t chunk = std::min<uint32_t>(entry.MapLength, room);
        overflow = chunk < entry.MapLength;
        move.Slot(offset, chunk);
        uint16_t row = 0, col = 0;
        int16_t r = TEZ_PsGetrowcol(record->PsSize, static_cast<int16_t>(entry.MapPos), &row, &col);
        if (r == TEZ_OK) r = move(entry, row, col, offset, static_cast<uint16_t>(chunk));
        if (!Mark(entry, r)) ++failed;
        room -= chunk;
        offset += chunk;
        if ((options & TEZ_MAP_SEPARATORS) != 0 && room > 0) {
            move.Separator(offset);
            ++offset;
            --room;
            ++separators;
        }
    }
    *lengthInOut = (options & TEZ_MAP_SEPARATORS) != 0 ? separators : static_cast<uint16_t>(offset);
    return overflow ? TEZ_ERR_BUFFER_TOO_SMALL : static_cast<int16_t>(failed);
}

// Map in: reads each entry into its slot of the record.
struct ReadEntry {
    int16_t handle;
    uint8_t* buffer;
    uint16_t options;

    int16_t operator()(const MapEntry& entry, uint16_t row, uint16_t col, uint32_t offset,
                       uint16_t chunk) const {
        uint16_t length = chunk;
        if ((entry.MapFlags & TEZ_MAP_DATA_AREA) != 0)
            return TEZ_PsGetData(handle, row, col, buffer + offset, &length, kDataAreaRead, ' ');
        return TEZ_PsGetField(handle, row, col, buffer + offset, &length,
                              static_cast<uint16_t>(options | TEZ_FIELD_NO_REFRESH));
    }
    // Every slot starts blank, so a short value, or an entry that fails,
    // leaves blanks.
    void Slot(uint32_t offset, uint32_t chunk) const { std::fill_n(buffer + offset, chunk, ' '); }
    void Separator(uint32_t offset) const { buffer[offset] = '\0'; }
};

// Map out: writes each field entry from its slot of the record.
struct WriteEntry {
    int16_t handle;
    const uint8_t* data;
    uint16_t options;

    int16_t operator()(const MapEntry& entry, uint16_t row, uint16_t col, uint32_t offset,
                       uint16_t chunk) const {
        if ((entry.MapFlags & TEZ_MAP_DATA_AREA) != 0) return TEZ_OK;
        uint16_t length = chunk;
        return TEZ_PsPutField(handle, row, col, data + offset, &length,
                              static_cast<uint16_t>(options | TEZ_FIELD_NO_REFRESH));
    }
    void Slot(uint32_t, uint32_t) const {}
    void Separator(uint32_t) const {}
};

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsVerify(int16_t handle) {
    return SessionCall(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsVerify, true).Result();
}

extern "C" TEZAPI int16_t TEZ_PsCheckMap(int16_t handle, const ScreenMap* map,
                                         uint16_t* mismatchOut, uint16_t options) {
    if (map == nullptr || mismatchOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // Traced as map in.
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsMapin, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const MapEntry* entries = TezScreenMapEntries(const_cast<ScreenMap*>(map));
    uint16_t mismatches = 0;
    for (uint16_t k = 0; k < map->MapCount; ++k) {
        const MapEntry& entry = entries[k];
        if ((entry.MapFlags & TEZ_MAP_DATA_AREA) != 0) continue;
        if ((options & TEZ_CHECK_OUT_ONLY) != 0 && (entry.MapFlags & TEZ_MAP_OUT) == 0) continue;
        const FieldEntry& field = *FieldHolding(record, entry.MapPos);
        if (field.AttrPos != entry.MapPos || MapLengthOf(record, field) != entry.MapLength)
            ++mismatches;
    }
    *mismatchOut = mismatches;
    return mismatches > 0 ? 1 : 0;
}

extern "C" TEZAPI int16_t TEZ_PsMapin(int16_t handle, ScreenMap* map, void* buffer,
                                      uint16_t* lengthInOut, uint16_t options) {
    if (map == nullptr || lengthInOut == nullptr || (buffer == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsMapin, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    if ((options & TEZ_MAP_NUL_TO_BLANK) != 0) {
        std::replace(record->PsBuffer, record->PsBuffer + record->PsLength, uint8_t{0},
                     uint8_t{' '});
        record->NeedsRefresh = 1;
    }
    const int16_t result = WalkRecord(record, map, lengthInOut, options, TEZ_MAP_IN,
                                      ReadEntry{handle, static_cast<uint8_t*>(buffer), options});
    // The NUL-to-blank change never outlives the call.
    if (record->NeedsRefresh != 0)
        if (const int16_t r = UpdatePSifNecessary(record); r != 0) return r;
    return result;
}

extern "C" TEZAPI int16_t TEZ_PsMapout(int16_t handle, ScreenMap* map, const void* data,
                                       uint16_t* lengthInOut, uint16_t options) {
    if (map == nullptr || lengthInOut == nullptr || (data == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsMapout, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    return WalkRecord(record, map, lengthInOut, options, TEZ_MAP_OUT,
                      WriteEntry{handle, static_cast<const uint8_t*>(data), options});
}

extern "C" TEZAPI int16_t TEZ_PsGetMap(int16_t handle, uint16_t* countInOut,
                                       uint32_t* mapHandleInOut) {
    if (countInOut == nullptr || mapHandleInOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsGetMap, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const uint16_t fields = record->FieldCount;
    *countInOut = fields;
    if (fields == 0) return TEZ_UNFORMATTED;
    int16_t result = TEZ_OK;
    if (*mapHandleInOut == 0) {
        const uint32_t block =
            PlatMemAlloc(PLAT_GHND, fields * static_cast<uint32_t>(sizeof(MapEntry)));
        if (block == 0) return TEZ_ERR_NO_MEMORY;
        *mapHandleInOut = block;
    } else {
        const auto room = static_cast<uint32_t>(PlatMemSize(*mapHandleInOut) / sizeof(MapEntry));
        if (room < fields) {
            *countInOut = static_cast<uint16_t>(room);
            result = TEZ_ERR_MAP_TOO_SMALL;
        }
    }
    if (*countInOut == 0) return result;
    auto* entries = static_cast<MapEntry*>(PlatMemLock(*mapHandleInOut));
    if (entries == nullptr) return TEZ_ERR_NO_MEMORY;
    for (uint16_t k = 0; k < *countInOut; ++k) {
        const FieldEntry& field = record->FieldTable[k];
        entries[k] =
            MapEntry{field.AttrPos, field.Attr, field.FieldFlags, MapLengthOf(record, field)};
    }
    PlatMemUnlock(*mapHandleInOut);
    return result;
}

extern "C" TEZAPI int16_t TEZ_BuildPsMapStructure(uint32_t, uint32_t, uint32_t, uint32_t,
                                                  uint32_t) {
    return TEZ_ERR_NOT_SUPPORTED;
}
