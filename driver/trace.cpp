// HLLAPI call tracing and the trace filter file.
#include "trace.h"
#include "driver.h"

namespace tezcom {
bool TraceActive() { return false; }
void TracedCallHllapi(uint16_t function, char* data, uint16_t* length, uint16_t* returnCode) {
    CallVendor(function, data, length, returnCode);
}
}  // namespace tezcom
