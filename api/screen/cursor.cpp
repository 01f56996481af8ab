// The cursor, the status line and the keyboard lock of a session, the
// query of its cached screen's state, whether the host changed it, and
// replacing it with the application's copy.
#include <algorithm>
#include <cstring>

#include "screen.h"
#include "tez/tez.h"

namespace tez {
namespace {

// The library reports at most this many status-line bytes: the 80
// characters of the status line and the OIA bytes that follow.
constexpr uint16_t kStatusLineMax = 102;

// Decoded OIA statuses of a system wait or time status.
constexpr bool IsWaitStatus(uint16_t status) { return status == 7 || status == 14; }

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsGetCursor(int16_t handle, uint16_t* rowOut, uint16_t* colOut) {
    if (rowOut == nullptr || colOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetCursor);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    return TEZ_PsGetrowcol(record->PsSize, cursor, rowOut, colOut);
}

extern "C" TEZAPI int16_t TEZ_PsSetCursor(int16_t handle, uint16_t row, uint16_t col) {
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsSetCursor, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    int16_t target = 0;
    if (row == 0) {
        // Row 0 is the cursor where it stands; the column is not looked at.
        uint16_t r = 0, c = 0;
        TEZ_PsGetCursor(handle, &r, &c);
        target = record->Cursor;
    } else {
        target = TEZ_PsGetindex(record->PsSize, row, col);
        if (target <= 0) return target;
    }
    if (const int16_t r = COMM_SetCursor(static_cast<uint16_t>(target), record); r != 0) return r;
    record->Cursor = target;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsGetStatusLine(int16_t handle, char* buffer, uint16_t* lengthInOut) {
    if (buffer == nullptr || lengthInOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetStatusLine);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    // Longer buffers would ask for more OIA bytes than the emulator has.
    const uint16_t asked = std::min(*lengthInOut, kStatusLineMax);
    if (COMM_GetStatusline(buffer, asked, record) != 0) return TEZ_SCREEN_BLANK;
    *lengthInOut = asked;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsQuery(int16_t handle, PsQueryInfo* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsQuery, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    info->QueryFieldCount = record->FieldCount;
    info->Reserved2 = 0;
    info->QueryWaitMode = record->WaitMode;
    info->QueryWaitTimeout = record->WaitTimeout;
    info->QueryCursor = static_cast<uint16_t>(record->Cursor);
    info->QueryPsLength = record->PsLength;
    info->QueryWaitPosition = static_cast<uint16_t>(record->WaitPosition);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsLockedStatus(int16_t handle, uint16_t* reasonOut,
                                             uint16_t* hostStatusOut) {
    if (reasonOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsLockedStatus);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    TEZ_Yield();
    if (hostStatusOut != nullptr) {
        COMM_GetPS_Status(record, hostStatusOut);
        if ((*hostStatusOut & 1) != 0) record->NeedsRefresh = 1;
    }
    uint8_t inhibited = 0;
    if (const int16_t r = COMM_GetOIA_Status(record, &inhibited, reasonOut); r < 0) return r;
    if (inhibited == 0) return TEZ_UNLOCKED;
    return IsWaitStatus(*reasonOut) ? TEZ_LOCKED_WAIT : TEZ_LOCKED_OTHER;
}

// A program polls the host with this call: where the library is built with
// link-time optimisation the gate is inlined into it.
extern "C" [[gnu::flatten]] TEZAPI int16_t TEZ_PsUpdate(int16_t handle, uint16_t flags) {
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_SessionQuery);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    if ((flags & 1) != 0) record->NeedsRefresh = 1;
    if (record->NeedsRefresh == 0) {
        bool changed = false;
        if (const int16_t r = HostChanged(record, &changed); r != 0) return r;
        if (changed) record->NeedsRefresh = 1;
    }
    return record->NeedsRefresh;
}

extern "C" TEZAPI int16_t TEZ_SetPs(int16_t handle, const void* data, uint16_t length) {
    if (data == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // TEZ_SetPs is traced under number 43.
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsMapout);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    record->PsLength = std::min<uint16_t>(length, TEZ_PS_BUFFER_SIZE);
    std::memcpy(record->PsBuffer, data, record->PsLength);
    record->NeedsRefresh = 0;
    record->PsSize = record->PsLength;
    return BuildFieldTable(record);
}
