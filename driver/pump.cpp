// The message pump of the driver's waits: the calling thread's window
// messages are dispatched while the driver polls the emulator or waits for
// a time, so the application's windows stay responsive.
#include "driver.h"
#include "tez/platform.h"

namespace tezcom {

void DispatchTaken(const PlatMsg& msg) {
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
}

// Polls of the emulator give up the processor for a moment when no
// message is waiting, instead of asking the emulator without pause.
void PumpBetweenPolls() {
    if (!PumpOneMessage()) PlatWaitMessage(1);
}

void PumpUntil(uint32_t deadline) {
    for (uint32_t now = PlatTickCount(); !TickReached(now, deadline); now = PlatTickCount()) {
        if (!PumpOneMessage()) PlatWaitMessage(deadline - now);
    }
}

}  // namespace tezcom
