// Private to TEZ32: what the calls that write and read the cached screen by
// position, by field and by map share: the start position of a call, the
// room of a field and writing one part of a field to the host.
#pragma once
#include <cstdint>

#include "../frame/state.h"

namespace tez {

inline constexpr uint8_t kProtectedBit = 0x20;
inline constexpr uint8_t kModifiedBit = 0x01;
inline constexpr uint8_t kWrapsFlag = 0x01;

inline bool IsProtected(const FieldEntry& field) { return (field.Attr & kProtectedBit) != 0; }
inline bool Wraps(const FieldEntry& field) { return (field.FieldFlags & kWrapsFlag) != 0; }

// The length of the wrapped part of the record's last field (the positions
// from index 1 up to the first attribute byte), 0 when it does not wrap.
inline uint16_t WrappedLength(const SessionRecord* record) {
    return record->FieldCount == 0 ? 0 : record->FieldTable[record->FieldCount].FieldLength;
}

// Passes the session gate and, when refresh is set, brings the cached
// screen up to date; the first nonzero result is returned.
int16_t EnterScreenCall(int16_t handle, SessionRecord** record, uint16_t kind, uint16_t traceNo,
                        bool refresh);

// The screen index a call starts at: for row 0 the cursor (asked with
// TEZ_PsGetCursor, which stores it in Cursor), else the index of row and
// column.
// Returns the index (1 or more) or a negative code.
int16_t StartPosition(int16_t handle, SessionRecord* record, uint16_t row, uint16_t col);

// The positions a write into field may fill from p on, never past the
// field's end, the first attribute byte or the end of the cached screen.
uint16_t RoomFrom(const SessionRecord* record, const FieldEntry& field, uint32_t p);

// The 0-based place of a field (an entry of the record's table) in it.
inline uint16_t PlaceOf(const SessionRecord* record, const FieldEntry* field) {
    return static_cast<uint16_t>(field - record->FieldTable);
}

// The field after field, or null after the last field (writes do not wrap
// to the first).
FieldEntry* NextField(SessionRecord* record, const FieldEntry* field);

// The field that holds index (FindFieldAt without its ordinal).
FieldEntry* FieldHolding(SessionRecord* record, uint16_t index);

// Copies n bytes of data into the cache at p (the caller has bounded n by
// the room there), sends them to the host and marks field modified.
// Returns TEZ_OK or the driver's negative code.
int16_t WritePart(SessionRecord* record, FieldEntry& field, uint32_t p, const uint8_t* data,
                  uint16_t n);

// Sends the n cached bytes at p to the host and marks field modified.
int16_t SendPart(SessionRecord* record, FieldEntry& field, uint32_t p, uint16_t n);

}  // namespace tez
