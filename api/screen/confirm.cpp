// Confirmation: wait until the host has answered and, in text mode, until
// a text stands anywhere on the screen, with the application's routine
// called when the first wait fails.
#include <algorithm>
#include <cstring>

#include "screen.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace tez {
namespace {

constexpr uint16_t kAnywhere = TEZ_SCAN_IGNORE_CASE | TEZ_SCAN_BLANK_IS_NUL;
constexpr size_t kLongestText = 32767;  // what a trace record and a search take

uint32_t DeadlineIn(uint32_t milliseconds) { return PlatTickCount() + milliseconds; }

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_Confirm(int16_t handle, uint16_t mode, const char* text,
                                      uint16_t timeout, TezFailureProc onFailure) {
    if (text == nullptr) text = "";
    const TaskCall call;
    const auto length = static_cast<uint16_t>(std::min(std::strlen(text), kLongestText));
    WriteTraceRecord(TEZFN_TEZ_Confirm, ' ', text, static_cast<int16_t>(length));

    const uint32_t span = timeout * 1000u;
    const uint32_t firstDeadline = DeadlineIn(span);
    for (;;) {
        const int16_t ready = WaitUntilReady(handle, firstDeadline);
        if (ready != TEZ_WAIT_READY) {
            if (onFailure != nullptr) onFailure();
            return ready;
        }
        if (mode != TEZ_CONFIRM_TEXT) break;
        uint16_t row = 1, col = 1;
        const int16_t found = TEZ_PsScan(handle, text, length, &row, &col, kAnywhere);
        if (found < 0) return found;
        if (found == TEZ_FOUND) break;
        if (TickReached(PlatTickCount(), firstDeadline)) return TEZ_ERR_TIMEOUT;
        PauseBetweenTests();
    }
    return WaitUntilReady(handle, DeadlineIn(span));
}
