// Keys and waits on a session, the primitives under the key and wait calls
// and the hand-over's key: the key with its preparations (reset, the cursor
// at the wait position, the CS2 answer field cleared and the literal
// saved), the single test whether the host has answered, and the polling
// wait built on it.
#include <algorithm>
#include <cstring>

#include "state.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace tez {
namespace {

// A wait's first tests follow each other without a pause, so a host that
// answers at once is seen at once: for this long, and at most this many
// (an emulator that answers in a microsecond would otherwise bring a
// thousand tests, and as many trace records, per wait).  Then they pause.
constexpr uint32_t kTestAtOnceMs = 3;
constexpr int kTestsAtOnce = 50;

constexpr char kBlanks[] = "         ";  // enough for the longest answer field
constexpr uint16_t kMaxAnswerLength = sizeof kBlanks - 1;

// Clears the CS2 answer field on the host, as TEZ_PsPutData with blanks
// there would, and keeps the literal the key is sent on, so the wait can
// tell the answered screen from this one.
int16_t PrepareCs2(int16_t handle, SessionRecord* record) {
    const uint16_t field = record->Cs2LiteralField;
    if (field > 0) {
        const int width = ScreenWidth(record->PsSize);
        const auto row = static_cast<uint16_t>((field - 1) / width + 1);
        const auto col = static_cast<uint16_t>((field - 1) % width + 1);
        uint16_t length = static_cast<uint16_t>(
            std::clamp<int>(record->Cs2PrefixLength + 1, 0, kMaxAnswerLength));
        const SessionCall put(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsPutData, true);
        int16_t r = put.Result();
        if (r == TEZ_OK) {
            const int16_t start = TEZ_PsGetindex(put.Record()->PsSize, row, col);
            r = start <= 0 ? start : PutData(put.Record(), start, kBlanks, &length, 0);
        }
        if (r < 0) return r;
    }
    if (record->Cs2LiteralPosition > 0) {
        const uint16_t length = std::min<uint16_t>(record->Cs2LiteralLength, TEZ_CS2_LITERAL_SIZE);
        std::memcpy(record->Cs2SavedLiteral, record->Cs2Literal, length);
        record->Cs2SavedLength = length;
        record->Cs2SavedPosition = record->Cs2LiteralPosition;
    } else {
        record->Cs2SavedPosition = 0;
    }
    return TEZ_OK;
}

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
    if (record->WaitMode != TEZ_WAIT_MODE_CURSOR_LEFT &&
        record->WaitMode != TEZ_WAIT_MODE_CURSOR_AT)
        return TEZ_WAIT_READY;
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    const bool atWaitPosition = cursor == record->WaitPosition;
    const bool ready =
        record->WaitMode == TEZ_WAIT_MODE_CURSOR_LEFT ? !atWaitPosition : atWaitPosition;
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

int32_t PumpMessage() {
    PlatMsg msg{};
    if (!PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE)) return 0;
    PlatTranslateMessage(&msg);
    return static_cast<int32_t>(PlatDispatchMessage(&msg));
}

void PauseBetweenTests() { PlatWaitMessage(1); }

int16_t SendKey(int16_t handle, uint16_t key, uint16_t options) {
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsSendKey);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    if ((options & TEZ_KEY_RESET) != 0) {
        if (const int16_t r = COMM_SendKey(TEZ_K_RESET, nullptr, 0, record); r < 0) return r;
    }
    if (record->WaitMode == TEZ_WAIT_MODE_CURSOR_LEFT) {
        if (const int16_t r = COMM_SetCursor(static_cast<uint16_t>(record->WaitPosition), record);
            r != 0)
            return r;
    }
    if (record->Cs2Enabled != 0) {
        if (const int16_t r = PrepareCs2(handle, record); r < 0) return r;
    }
    if (const int16_t r = COMM_SendKey(key, nullptr, 0, record); r < 0) return r;
    record->NeedsRefresh = 1;
    return (options & TEZ_KEY_WAIT) != 0 ? WaitForHost(handle) : TEZ_OK;
}

int16_t TestHost(int16_t handle) {
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsTWait);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    PumpMessage();
    uint8_t inhibited = 0;
    uint16_t status = 0;
    if (const int16_t r = COMM_GetOIA_Status(record, &inhibited, &status); r < 0) return r;
    if (inhibited != 0) return HostWorking(status) ? TEZ_WAIT_NOT_READY : TEZ_ERR_INHIBITED;
    if (status != 0) return TEZ_WAIT_NOT_READY;  // free, but the host still signals activity
    const int16_t result = CursorTest(record);
    if (result != TEZ_WAIT_READY || record->Cs2Enabled == 0) return result;
    return Cs2Test(record);
}

int16_t WaitForHost(int16_t handle) {
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsWait);
    if (gate.Result() != 0) return gate.Result();
    const uint32_t deadline = PlatTickCount() + gate.Record()->WaitTimeout * 1000u;
    return WaitUntilReady(handle, deadline);
}

int16_t WaitUntilReady(int16_t handle, uint32_t deadline) {
    const uint32_t pauseFrom = PlatTickCount() + kTestAtOnceMs;
    for (int tests = 1;; ++tests) {
        const int16_t r = TestHost(handle);
        if (r != TEZ_WAIT_NOT_READY) return r;
        const uint32_t now = PlatTickCount();
        if (TickReached(now, deadline)) return TEZ_ERR_TIMEOUT;
        if (tests >= kTestsAtOnce || TickReached(now, pauseFrom)) PauseBetweenTests();
    }
}

}  // namespace tez
