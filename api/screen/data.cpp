// Data transfer by position: writing from a row and column on into the
// input fields there, and the helpers the field and map calls share with
// it (start position, room of a field, writing one part of a field).
#include <algorithm>
#include <cstring>

#include "data.h"

namespace tez {

int16_t StartPosition(int16_t /*handle*/, SessionRecord* record, uint16_t row, uint16_t col) {
    if (row != 0) return TEZ_PsGetindex(record->PsSize, row, col);
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    return cursor;
}

uint16_t RoomFrom(const SessionRecord* record, const FieldEntry& field, uint32_t p) {
    const uint32_t end = field.AttrPos + static_cast<uint32_t>(field.FieldLength);
    const uint32_t limit = record->PsLength;
    if (p < 1 || p > limit) return 0;
    if (field.AttrPos < p && p <= end) return static_cast<uint16_t>((end < limit ? end : limit) - p + 1);
    // The wrapped part of the last field: up to the first attribute byte.
    if (record->FieldCount > 0 && Wraps(field) && p < record->FieldTable[0].AttrPos)
        return static_cast<uint16_t>(record->FieldTable[0].AttrPos - p);
    return 0;
}

FieldEntry* NextField(SessionRecord* record, uint16_t ordinal) {
    return ordinal >= 1 && ordinal < record->FieldCount ? &record->FieldTable[ordinal] : nullptr;
}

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

int16_t EnterScreenCall(int16_t handle, SessionRecord** record, uint16_t kind, uint16_t traceNo,
                        bool refresh) {
    if (const int16_t r = GetandVerify_Session(handle, record, kind, traceNo); r != 0) return r;
    return refresh ? UpdatePSifNecessary(*record) : TEZ_OK;
}

namespace {

constexpr uint16_t kPutThisFieldOnly = 0x01;
constexpr uint16_t kNoRefresh = 0x40;
constexpr uint16_t kCompareFirst = 0x100;

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsPutData(int16_t handle, uint16_t row, uint16_t col,
                                        const void* data, uint16_t* lengthInOut,
                                        uint16_t options) {
    if (lengthInOut == nullptr || (data == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    SessionRecord* record = nullptr;
    if (const int16_t r = EnterScreenCall(handle, &record, TEZ_GATE_NOT_RESERVED,
                                          TEZFN_TEZ_PsPutData, (options & kNoRefresh) == 0);
        r != 0)
        return r;
    const int16_t start = StartPosition(handle, record, row, col);
    if (start <= 0) return start;
    if (options == 0) options = kPutThisFieldOnly;

    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint16_t wanted = *lengthInOut;
    uint16_t ordinal = 0;
    FieldEntry* field = FindFieldAt(record, static_cast<uint16_t>(start), &ordinal);
    uint32_t p = static_cast<uint32_t>(start);
    if (p == field->AttrPos) ++p;
    uint16_t room = RoomFrom(record, *field, p);
    uint16_t written = 0;
    while (wanted != 0) {
        if (!IsProtected(*field)) {
            const uint16_t n = std::min<uint16_t>(static_cast<uint16_t>(wanted - written), room);
            const bool same = (options & kCompareFirst) != 0 &&
                              std::memcmp(record->PsBuffer + p - 1, bytes + written, n) == 0;
            if (!same) {
                if (const int16_t r = WritePart(record, *field, p, bytes + written, n); r < 0)
                    return r;
            }
            written = static_cast<uint16_t>(written + n);
        }
        if ((options & kPutThisFieldOnly) != 0 || written >= wanted) break;
        field = NextField(record, ordinal);
        if (field == nullptr) break;
        ++ordinal;
        p = field->AttrPos + 1u;
        room = RoomFrom(record, *field, p);
    }
    *lengthInOut = written;
    if (written == 0 && (options & kPutThisFieldOnly) != 0) return TEZ_ERR_NOT_WRITTEN;
    return TEZ_OK;
}
