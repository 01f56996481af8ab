// Waiting for the host: the wait settings of a session, the single test
// whether the host has answered, and the polling wait built on it.
#include "screen.h"
#include "tez/platform.h"

namespace tez {
namespace {

constexpr uint16_t kLongestTimeout = 546;  // seconds; what a time-out of 0 means
constexpr uint8_t kModeCursorLeft = TEZ_WAIT_MODE_CURSOR_LEFT;
constexpr uint8_t kModeCursorAt = TEZ_WAIT_MODE_CURSOR_AT;
constexpr uint8_t kModeLast = kModeCursorAt;

// Decoded OIA statuses that mean the host is still working: a system
// wait or time status, and inhibited without a decoded reason.
constexpr bool HostWorking(uint16_t status) { return status == 7 || status == 14 || status == 17; }

constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const char* a, const char* b, uint16_t length) {
    for (uint16_t k = 0; k < length; ++k)
        if (Upper(a[k]) != Upper(b[k])) return false;
    return true;
}

// The keyboard is free: what the wait mode says about the cursor.
int16_t CursorTest(SessionRecord* record) {
    if (record->WaitMode != kModeCursorLeft && record->WaitMode != kModeCursorAt)
        return TEZ_WAIT_READY;
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    const bool atWaitPosition = cursor == record->WaitPosition;
    const bool ready = record->WaitMode == kModeCursorLeft ? !atWaitPosition : atWaitPosition;
    return ready ? TEZ_WAIT_READY : TEZ_WAIT_NOT_READY;
}

// With CS2 on and the host seemingly ready: the screen the key was sent on
// still stands, with the same literal at the same place and a blank
// answer field, until the host has really answered.
int16_t Cs2Test(SessionRecord* record) {
    if (const int16_t r = UpdatePSifNecessary(record); r != 0) return r;
    const uint16_t length = record->Cs2LiteralLength;
    if (record->Cs2LiteralPosition == 0) return TEZ_WAIT_READY;
    if (length != record->Cs2SavedLength || record->Cs2LiteralPosition != record->Cs2SavedPosition)
        return TEZ_WAIT_READY;
    if (!SameIgnoringCase(record->Cs2Literal, record->Cs2SavedLiteral, length))
        return TEZ_WAIT_READY;
    if (record->Cs2LiteralField == 0) return TEZ_WAIT_READY;
    const int answerLength = record->Cs2PrefixLength + 1;
    for (int k = 0; k < answerLength; ++k)
        if (ScreenByteAt(record->PsBuffer, record->PsLength, record->Cs2LiteralField + k) != ' ')
            return TEZ_WAIT_READY;
    return TEZ_WAIT_NOT_READY;
}

}  // namespace

void PauseBetweenTests() { PlatWaitMessage(1); }

int16_t WaitUntilReady(int16_t handle, uint32_t deadline) {
    for (;;) {
        const int16_t r = TEZ_PsTWait(handle);
        if (r != TEZ_WAIT_NOT_READY) return r;
        if (TickReached(PlatTickCount(), deadline)) return TEZ_ERR_TIMEOUT;
        PauseBetweenTests();
    }
}

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsSetWait(int16_t handle, uint16_t timeout, uint16_t mode,
                                        uint16_t row, uint16_t col) {
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsSetWait);
        r != 0)
        return r;
    if (mode > kModeLast) return TEZ_ERR_BAD_OPTION;
    record->WaitMode = static_cast<uint8_t>(mode);
    record->WaitTimeout = timeout == 0 ? kLongestTimeout : timeout;
    if (record->WaitMode == 0) return TEZ_OK;
    // A position outside the screen leaves the old WaitPosition; the mode
    // and the time-out are set already.
    const int16_t position = TEZ_PsGetindex(record->PsSize, row, col);
    if (position <= 0) return position;
    record->WaitPosition = position;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsTWait(int16_t handle) {
    SessionRecord* record = nullptr;
    if (const int16_t r = GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsTWait);
        r != 0)
        return r;
    TEZ_Yield();
    uint8_t inhibited = 0;
    uint16_t status = 0;
    if (const int16_t r = COMM_GetOIA_Status(record, &inhibited, &status); r < 0) return r;
    if (inhibited != 0) return HostWorking(status) ? TEZ_WAIT_NOT_READY : TEZ_ERR_INHIBITED;
    if (status != 0) return TEZ_WAIT_NOT_READY;  // free, but the host still signals activity
    const int16_t result = CursorTest(record);
    if (result != TEZ_WAIT_READY || record->Cs2Enabled == 0) return result;
    return Cs2Test(record);
}

extern "C" TEZAPI int16_t TEZ_PsWait(int16_t handle) {
    SessionRecord* record = nullptr;
    if (const int16_t r = GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsWait);
        r != 0)
        return r;
    const uint32_t deadline = PlatTickCount() + record->WaitTimeout * 1000u;
    return WaitUntilReady(handle, deadline);
}
