// Private to TEZ32, tasks floor (api/tasks/): what the calls of tasks,
// sessions and the emulator utilities share among themselves.  Built on
// the ground floor (api/frame/) alone; the screen and list calls are above.
#pragma once
#include <cstdint>

#include "../frame/state.h"
#include "../frame/trace.h"

namespace tez {

// Ends the emulation of a session that is being deallocated with flag bit
// 0 (TEZ_EndEmulation); the session's status tells whether it ended.
int16_t EndEmulationForDeallocation(int16_t handle);

}  // namespace tez
