// Fields as units: writing a value into the field that holds a position
// (its wrapped part included), reading that field's value, counting the
// fields of the screen and describing one field.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "screen.h"
#include "tez/tez.h"

namespace tez {
namespace {

// The field's cached bytes from q on: its own part first, then (for the
// wrapping last field) the wrapped part at the top of the screen.
struct FieldParts {
    uint32_t q;        // first data position
    uint16_t own;      // length of the own part
    uint16_t wrapped;  // length of the wrapped part, 0 when it does not wrap
};

FieldParts PartsOf(const SessionRecord* record, const FieldEntry& field) {
    const uint32_t q = field.AttrPos + 1u;
    return FieldParts{q, RoomFrom(record, field, q),
                      Wraps(field) ? WrappedLength(record) : uint16_t{0}};
}

// The field's k-th data byte (0-based) in the cache.
uint8_t& FieldByte(SessionRecord* record, const FieldParts& parts, uint32_t k) {
    return k < parts.own ? record->PsBuffer[parts.q - 1 + k] : record->PsBuffer[k - parts.own];
}

bool IsEmptyByte(uint8_t b, int fill, bool exact) {
    if (exact && fill >= 0) return b == fill;
    return b == ' ' || b == '\0';
}

// Whether the field already holds the value: its first valueLength bytes equal data
// and every byte after them is empty.  The wrapped part counts as part of
// the field, so a value that reaches into it is compared there as well.
bool HoldsValue(SessionRecord* record, const FieldParts& parts, const uint8_t* data,
                uint16_t valueLength, int fill, bool exact) {
    const uint32_t total = static_cast<uint32_t>(parts.own) + parts.wrapped;
    const uint32_t n = std::min<uint32_t>(valueLength, total);
    for (uint32_t k = 0; k < n; ++k)
        if (FieldByte(record, parts, k) != data[k]) return false;
    for (uint32_t k = n; k < total; ++k)
        if (!IsEmptyByte(FieldByte(record, parts, k), fill, exact)) return false;
    return true;
}

// Writes count bytes of data (the rest up to length padded with fill when
// there is one) into the cache at p and sends them.  *sent receives the
// number of bytes sent.
int16_t PutPart(SessionRecord* record, FieldEntry& field, uint32_t p, uint16_t length,
                const uint8_t* data, uint16_t count, int fill, uint16_t* sent) {
    if (count > 0) std::memcpy(record->PsBuffer + p - 1, data, count);
    uint16_t n = count;
    if (n < length && fill >= 0) {
        std::memset(record->PsBuffer + p - 1 + n, fill, length - n);
        n = length;
    }
    *sent = n;
    return SendPart(record, field, p, n);
}

// Moves the cursor to the first data position of the first unprotected
// field after field, in screen order from the top again after the last
// (the field itself at the latest).
int16_t MoveToNextInput(SessionRecord* record, const FieldEntry* field) {
    const uint32_t count = record->FieldCount;
    const uint32_t place = PlaceOf(record, field);
    const FieldEntry* target = field;
    for (uint32_t step = 1; count > 0 && step <= count; ++step) {
        const FieldEntry& candidate = record->FieldTable[(place + step) % count];
        if (!IsProtected(candidate)) {
            target = &candidate;
            break;
        }
    }
    const uint16_t position = target->AttrPos >= record->PsLength
                                  ? uint16_t{1}
                                  : static_cast<uint16_t>(target->AttrPos + 1);
    if (const int16_t r = COMM_SetCursor(position, record); r != 0) return r;
    record->Cursor = static_cast<int16_t>(position);
    return TEZ_OK;
}

// Replaces the trailing run of `from` bytes of the n bytes by `to`.
void ReplaceTrailing(uint8_t* bytes, uint16_t n, uint8_t from, uint8_t to) {
    for (uint16_t k = n; k > 0 && bytes[k - 1] == from; --k) bytes[k - 1] = to;
}

// The field that holds the call's start position.
int16_t FieldAtStart(int16_t handle, SessionRecord* record, uint16_t row, uint16_t col,
                     FieldEntry** field) {
    const int16_t start = StartPosition(handle, record, row, col);
    if (start <= 0) return start;
    *field = FieldHolding(record, static_cast<uint16_t>(start));
    return TEZ_OK;
}

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsPutField(int16_t handle, uint16_t row, uint16_t col,
                                         const void* data, uint16_t* lengthInOut,
                                         uint16_t options) {
    if (lengthInOut == nullptr || (data == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const uint16_t valueLength = *lengthInOut;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsPutField,
                           (options & TEZ_FIELD_NO_REFRESH) == 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int fill = (options & TEZ_FIELD_PAD_NUL) != 0     ? 0
                     : (options & TEZ_FIELD_PAD_BLANK) != 0 ? ' '
                                                            : -1;
    FieldEntry* field = nullptr;
    if (const int16_t r = FieldAtStart(handle, record, row, col, &field); r != 0) return r;
    if (IsProtected(*field)) return TEZ_ERR_NOT_WRITTEN;

    const auto* bytes = static_cast<const uint8_t*>(data);
    const FieldParts parts = PartsOf(record, *field);
    if ((options & TEZ_FIELD_COMPARE) != 0 &&
        HoldsValue(record, parts, bytes, valueLength, fill, (options & TEZ_FIELD_EXACT_PAD) != 0))
        return TEZ_FIELD_UNCHANGED;

    uint16_t n = 0;
    if (const int16_t r = PutPart(record, *field, parts.q, parts.own, bytes,
                                  std::min(valueLength, parts.own), fill, &n);
        r < 0)
        return r;
    if (parts.wrapped > 0) {
        const uint16_t m =
            valueLength > n
                ? std::min<uint16_t>(static_cast<uint16_t>(valueLength - n), parts.wrapped)
                : 0;
        uint16_t sent = 0;
        const uint8_t* rest = m > 0 ? bytes + n : bytes;  // data may be null when valueLength is 0
        if (const int16_t r = PutPart(record, *field, 1, parts.wrapped, rest, m, fill, &sent);
            r < 0)
            return r;
        n = static_cast<uint16_t>(n + sent);
    }
    *lengthInOut = n;
    if ((options & TEZ_FIELD_MOVE_CURSOR) != 0)
        if (const int16_t r = MoveToNextInput(record, field); r != 0) return r;
    return n < valueLength ? TEZ_DATA_TRUNCATED : TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsGetField(int16_t handle, uint16_t row, uint16_t col, void* buffer,
                                         uint16_t* lengthInOut, uint16_t options) {
    if (lengthInOut == nullptr || (buffer == nullptr && *lengthInOut != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const uint16_t valueLength = *lengthInOut;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsGetField,
                           (options & TEZ_FIELD_NO_REFRESH) == 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    FieldEntry* field = nullptr;
    if (const int16_t r = FieldAtStart(handle, record, row, col, &field); r != 0) return r;

    auto* out = static_cast<uint8_t*>(buffer);
    const FieldParts parts = PartsOf(record, *field);
    const uint16_t n =
        std::min<uint16_t>(valueLength, static_cast<uint16_t>(parts.own + parts.wrapped));
    for (uint16_t k = 0; k < n; ++k) out[k] = FieldByte(record, parts, k);
    *lengthInOut = n;
    if (n == 0) return TEZ_OK;
    if ((options & TEZ_FIELD_UNDERSCORES_TO_NUL) != 0) ReplaceTrailing(out, n, '_', '\0');
    if ((options & TEZ_FIELD_BLANKS_TO_NUL) != 0) ReplaceTrailing(out, n, ' ', '\0');
    else if ((options & TEZ_FIELD_NULS_TO_BLANK) != 0) ReplaceTrailing(out, n, '\0', ' ');
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsGetFieldCount(int16_t handle, uint16_t* countOut) {
    if (countOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsGetFieldCount, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    *countOut = record->FieldCount;
    if (record->FieldCount > 0) return TEZ_OK;
    const uint8_t* begin = record->PsBuffer;
    const uint8_t* end = begin + record->PsLength;
    const bool empty = std::all_of(begin, end, [](uint8_t b) { return b == ' ' || b == 0; });
    return empty ? TEZ_SCREEN_BLANK : TEZ_UNFORMATTED;
}

extern "C" TEZAPI int16_t TEZ_PsGetFieldInfo(int16_t handle, int16_t row, uint16_t col,
                                             FieldEntry* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // A negative row reads the cached screen as it stands.
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsGetFieldInfo, row >= 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    FieldEntry* field = nullptr;
    const auto at = static_cast<uint16_t>(std::abs(static_cast<int>(row)));
    if (const int16_t r = FieldAtStart(handle, record, at, col, &field); r != 0) return r;
    *info = *field;
    if (Wraps(*field))
        info->FieldLength = static_cast<uint16_t>(field->FieldLength + WrappedLength(record));
    return TEZ_OK;
}
