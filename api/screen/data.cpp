// Data transfer by position: writing from a row and column on into the
// input fields there, reading raw screen bytes, and spreading a delimited
// stream of values over successive input fields; and the start position
// the field and map calls share.
#include <algorithm>
#include <cstring>

#include "screen.h"
#include "tez/tez.h"

namespace tez {

int16_t StartPosition(int16_t handle, SessionRecord* record, uint16_t row, uint16_t col) {
    if (row != 0) return TEZ_PsGetindex(record->PsSize, row, col);
    // A cursor that cannot be asked leaves no start: nothing is read or
    // written at a stale position.
    uint16_t cursorRow = 0, cursorCol = 0;
    if (const int16_t r = TEZ_PsGetCursor(handle, &cursorRow, &cursorCol); r != 0) return r;
    return record->Cursor;
}

namespace {

constexpr uint8_t kFirstAttributeByte = 0xC0;

// Whether the cached byte at p is a field's attribute byte: a value of
// 0xC0 or more, which with the emulator's field table must also be where
// a field of the table starts.
bool IsAttributeAt(SessionRecord* record, uint16_t p) {
    if (record->PsBuffer[p - 1] < kFirstAttributeByte) return false;
    if (g_lib.attrTableMode != 1) return true;
    return record->FieldCount > 0 && FieldHolding(record, p)->AttrPos == p;
}

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsPutData(int16_t handle, uint16_t row, uint16_t col,
                                        const void* data, uint16_t* lengthInOut, uint16_t options) {
    if (lengthInOut == nullptr || (data == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsPutData,
                           (options & TEZ_PUT_NO_REFRESH) == 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int16_t start = StartPosition(handle, record, row, col);
    if (start <= 0) return start;
    return PutData(record, start, data, lengthInOut, options);
}

extern "C" TEZAPI int16_t TEZ_PsGetData(int16_t handle, uint16_t row, uint16_t col, void* buffer,
                                        uint16_t* lengthInOut, uint16_t options, uint16_t fill) {
    if (lengthInOut == nullptr || (buffer == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetData,
                           (options & TEZ_PUT_NO_REFRESH) == 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int16_t start = StartPosition(handle, record, row, col);
    if (start <= 0) return start;

    auto* out = static_cast<uint8_t*>(buffer);
    uint16_t count = 0;
    for (uint32_t p = static_cast<uint32_t>(start); count < *lengthInOut && p <= record->PsLength;
         ++p) {
        uint8_t b = record->PsBuffer[p - 1];
        if (IsAttributeAt(record, static_cast<uint16_t>(p))) {
            if ((options & TEZ_GET_STOP_AT_ATTRIBUTE) != 0) break;
            if ((options & TEZ_GET_ATTRIBUTE_AS_FILL) != 0) b = static_cast<uint8_t>(fill);
        } else if ((options & TEZ_GET_NUL_AS_BLANK) != 0) {  // wins over blanks as NULs
            if (b == '\0') b = ' ';
        } else if ((options & TEZ_GET_BLANK_AS_NUL) != 0 && b == ' ') {
            b = '\0';
        }
        out[count++] = b;
    }
    *lengthInOut = count;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t StreamCopy(void* dest, uint16_t destLength, const void* source,
                                     uint16_t sourceLength, uint16_t* sourcePosInOut,
                                     uint16_t delimiter, int16_t fill) {
    if (sourcePosInOut == nullptr || (dest == nullptr && destLength != 0) ||
        (source == nullptr && sourceLength != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    auto* to = static_cast<uint8_t*>(dest);
    const auto* from = static_cast<const uint8_t*>(source);
    const auto stop = static_cast<uint8_t>(delimiter);
    uint16_t count = 0;
    uint32_t i = *sourcePosInOut;
    for (; i < sourceLength && from[i] != stop; ++i)
        if (count < destLength) to[count++] = from[i];
    if (count > 0 && count < destLength && fill >= 0) {
        std::memset(to + count, static_cast<uint8_t>(fill), destLength - count);
        count = destLength;
    }
    *sourcePosInOut = static_cast<uint16_t>(i + 1);
    return static_cast<int16_t>(count);
}

extern "C" TEZAPI int16_t TEZ_PsPutStream(int16_t handle, uint16_t row, uint16_t col,
                                          const void* stream, uint16_t* lengthInOut,
                                          uint16_t options, uint16_t delimiter) {
    if (lengthInOut == nullptr || (stream == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsPutStream, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int16_t start = StartPosition(handle, record, row, col);
    if (start <= 0) return start;
    const int16_t fill = (options & TEZ_STREAM_PAD_NUL) != 0     ? 0
                         : (options & TEZ_STREAM_PAD_BLANK) != 0 ? ' '
                                                                 : -1;
    const uint16_t length = *lengthInOut;
    FieldEntry* field = FieldHolding(record, static_cast<uint16_t>(start));
    uint32_t p = static_cast<uint32_t>(start);
    // As for TEZ_PsPutData, a start on the attribute byte writes after it.
    if (p == field->AttrPos) ++p;
    uint32_t pos = 0;
    while (pos <= length) {
        if (!IsProtected(*field)) {
            uint16_t at = static_cast<uint16_t>(pos);
            const int16_t n = StreamCopy(record->PsBuffer + p - 1, RoomFrom(record, *field, p),
                                         stream, length, &at, delimiter, fill);
            pos = at == 0 ? length + 1u : at;  // a position past 65535 ends the stream
            if (const int16_t r = SendPart(record, *field, p, static_cast<uint16_t>(n)); r < 0)
                return r;
        }
        field = NextField(record, field);
        if (field == nullptr) break;
        p = field->AttrPos + 1u;
    }
    // Nothing taken (no unprotected field) leaves the length at 0.
    *lengthInOut = static_cast<uint16_t>(pos == 0 ? 0 : pos - 1);
    return pos < length ? TEZ_STREAM_LEFT_OVER : TEZ_OK;
}
