// The cursor, the status line and the keyboard lock of a session, and the
// query of its cached screen's state.
#include <algorithm>

#include "screen.h"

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
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetCursor);
        r != 0)
        return r;
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    return TEZ_PsGetrowcol(record->PsSize, cursor, rowOut, colOut);
}

extern "C" TEZAPI int16_t TEZ_PsSetCursor(int16_t handle, uint16_t row, uint16_t col) {
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsSetCursor);
        r != 0)
        return r;
    if (const int16_t r = UpdatePSifNecessary(record); r != 0) return r;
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
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetStatusLine);
        r != 0)
        return r;
    // Longer buffers would ask for more OIA bytes than the emulator has.
    const uint16_t asked = std::min(*lengthInOut, kStatusLineMax);
    if (COMM_GetStatusline(buffer, asked, record) != 0) return TEZ_SCREEN_BLANK;
    *lengthInOut = asked;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsQuery(int16_t handle, PsQueryInfo* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    SessionRecord* record = nullptr;
    if (const int16_t r = GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsQuery);
        r != 0)
        return r;
    if (const int16_t r = UpdatePSifNecessary(record); r != 0) return r;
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
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsLockedStatus);
        r != 0)
        return r;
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
