// Pressing a key on a host session: reset, the cursor at the wait
// position, the CS2 answer field cleared and the literal saved, the key
// itself and, on request, the wait for the host's answer.
#include <algorithm>
#include <cstring>

#include "screen.h"

namespace tez {
namespace {

constexpr uint16_t kWaitAfter = TEZ_KEY_WAIT;
constexpr uint16_t kResetFirst = TEZ_KEY_RESET;
constexpr char kBlanks[] = "         ";  // enough for the longest answer field
constexpr uint16_t kMaxAnswerLength = sizeof kBlanks - 1;

// Clears the CS2 answer field on the host and keeps the literal the key
// is sent on, so the wait can tell the answered screen from this one.
int16_t PrepareCs2(int16_t handle, SessionRecord* record) {
    const uint16_t field = record->Cs2LiteralField;
    if (field > 0) {
        const int width = ScreenWidth(record->PsSize);
        const auto row = static_cast<uint16_t>((field - 1) / width + 1);
        const auto col = static_cast<uint16_t>((field - 1) % width + 1);
        uint16_t length = static_cast<uint16_t>(
            std::clamp<int>(record->Cs2PrefixLength + 1, 0, kMaxAnswerLength));
        if (const int16_t r = TEZ_PsPutData(handle, row, col, kBlanks, &length, 0); r < 0) return r;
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

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsSendKey(int16_t handle, uint16_t key, uint16_t options) {
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsSendKey);
        r != 0)
        return r;
    if ((options & kResetFirst) != 0) {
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
    return (options & kWaitAfter) != 0 ? TEZ_PsWait(handle) : TEZ_OK;
}
