// Waiting for the host: the wait settings of a session, the single test
// whether the host has answered and the polling wait (both on the ground
// floor's wait primitives).
#include "screen.h"
#include "tez/tez.h"

namespace tez {
namespace {

constexpr uint16_t kLongestTimeout = 546;  // seconds; what a time-out of 0 means
constexpr uint8_t kModeLast = TEZ_WAIT_MODE_CURSOR_AT;

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_PsSetWait(int16_t handle, uint16_t timeout, uint16_t mode,
                                        uint16_t row, uint16_t col) {
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsSetWait);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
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

extern "C" TEZAPI int16_t TEZ_PsTWait(int16_t handle) { return TestHost(handle); }

extern "C" TEZAPI int16_t TEZ_PsWait(int16_t handle) { return WaitForHost(handle); }
