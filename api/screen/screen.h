// Private to TEZ32: what the screen operations share - the message pump of
// their waits and the tick-count deadlines.
#pragma once
#include <cstdint>

#include "../frame/state.h"

namespace tez {

// Between two tests of the host: waits up to 1 ms for a window message of
// the calling thread to arrive (the next test dispatches it), so a wait
// neither keeps a processor busy nor writes a trace record per microsecond.
void PauseBetweenTests();

// True once the wrapping millisecond tick count has reached `deadline`.
inline bool TickReached(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

// Tests the host with TEZ_PsTWait until it has answered: its first result
// other than TEZ_WAIT_NOT_READY, or TEZ_ERR_TIMEOUT once the tick count has
// reached `deadline`.
int16_t WaitUntilReady(int16_t handle, uint32_t deadline);

}  // namespace tez
