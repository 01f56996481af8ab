// Private to TEZ32, screen floor (api/screen/): what the screen calls share
// among themselves.  Built on the tasks floor (api/tasks/) and the ground
// floor (api/frame/), where the gate, the cached screen and its field
// table, the key and wait primitives live; the list calls are above.
#pragma once
#include <cstdint>

#include "../frame/state.h"
#include "../frame/trace.h"

namespace tez {

// The screen index a call starts at: for row 0 the cursor (asked with
// TEZ_PsGetCursor, which stores it in Cursor), else the index of row and
// column.
// Returns the index (1 or more) or a negative code.
int16_t StartPosition(int16_t handle, SessionRecord* record, uint16_t row, uint16_t col);

}  // namespace tez
