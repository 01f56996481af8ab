// Writing into the cached screen's fields: the room of a field from a
// position, one part of a field written to the host, and data from a
// position on into the input fields there.
#include <algorithm>
#include <cstring>

#include "state.h"

namespace tez {
namespace {}  // namespace

// Counts the bytes from 1-based position p to the field's end, p included, or gives 0 when p is
// outside the field's data. With AttrPos 100 and FieldLength 10 the data is at 101 to 110, so p =
// 105 gives 6.
uint16_t RoomFrom(const SessionRecord* record, const FieldEntry& field, uint32_t p) {
    const uint32_t end = field.AttrPos + static_cast<uint32_t>(field.FieldLength);
    const uint32_t limit = record->PsLength;
    if (p < 1 || p > limit) return 0;
    if (field.AttrPos < p && p <= end)
        return static_cast<uint16_t>((end < limit ? end : limit) - p + 1);
    // The wrapped part of the last field: up to the first attribute byte.
    if (record->FieldCount > 0 && Wraps(field) && p < record->FieldTable[0].AttrPos)
        return static_cast<uint16_t>(record->FieldTable[0].AttrPos - p);
    return 0;
}

// Goes by table order and does not wrap: after the last field the result is null.
FieldEntry* NextField(SessionRecord* record, const FieldEntry* field) {
    const uint32_t next = PlaceOf(record, field) + 1u;
    return next < record->FieldCount ? &record->FieldTable[next] : nullptr;
}

FieldEntry* FieldHolding(SessionRecord* record, uint16_t index) {
    uint16_t ordinal = 0;
    return FindFieldAt(record, index, &ordinal);
}

// Sends bytes that are already in the cached screen, so the caller must store them first. The
// modified bit is set only once the send has succeeded.
int16_t SendPart(SessionRecord* record, FieldEntry& field, uint32_t p, uint16_t n) {
    if (n == 0) return TEZ_OK;
    const int16_t r = COMM_PutString(record->PsBuffer + p - 1, n, static_cast<uint16_t>(p),
                                     field.AttrPos, record);
    if (r < 0) return r;
    field.Attr |= kModifiedBit;
    return TEZ_OK;
}

int16_t WritePart(SessionRecord* record, FieldEntry& field, uint32_t p, const uint8_t* data,
                  uint16_t n) {
    if (n == 0) return TEZ_OK;
    std::memcpy(record->PsBuffer + p - 1, data, n);
    return SendPart(record, field, p, n);
}

// On entry lengthInOut holds the bytes offered, on return the bytes placed. When a send fails it
// keeps the caller's value.
int16_t PutData(SessionRecord* record, int16_t start, const void* data, uint16_t* lengthInOut,
                uint16_t options) {
    // Zero options mean one field only. Any other value without TEZ_PUT_THIS_FIELD lets the data
    // run on into later fields.
    if (options == 0) options = TEZ_PUT_THIS_FIELD;

    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint16_t wanted = *lengthInOut;
    FieldEntry* field = FieldHolding(record, static_cast<uint16_t>(start));
    uint32_t p = static_cast<uint32_t>(start);
    // A start on the attribute byte moves to the field's first data position.
    if (p == field->AttrPos) ++p;
    uint16_t room = RoomFrom(record, *field, p);
    uint16_t written = 0;
    while (wanted != 0) {
        // A protected field is passed over without using up data. Ten bytes with room for 6 here,
        // then a protected field, go on with the last 4 in the next unprotected one.
        if (!IsProtected(*field)) {
            const uint16_t n = std::min<uint16_t>(static_cast<uint16_t>(wanted - written), room);
            const bool same = (options & TEZ_PUT_COMPARE) != 0 &&
                              std::memcmp(record->PsBuffer + p - 1, bytes + written, n) == 0;
            if (!same) {
                if (const int16_t r = WritePart(record, *field, p, bytes + written, n); r < 0)
                    return r;
            }
            // Bytes found equal by the compare option count as written though nothing was sent.
            written = static_cast<uint16_t>(written + n);
        }
        if ((options & TEZ_PUT_THIS_FIELD) != 0 || written >= wanted) break;
        field = NextField(record, field);
        if (field == nullptr) break;
        p = field->AttrPos + 1u;
        room = RoomFrom(record, *field, p);
    }
    *lengthInOut = written;
    if (written == 0 && (options & TEZ_PUT_THIS_FIELD) != 0) return TEZ_ERR_NOT_WRITTEN;
    return TEZ_OK;
}

}  // namespace tez
