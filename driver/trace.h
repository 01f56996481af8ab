// HLLAPI call tracing: the traced path of the gateway.
#pragma once
#include <cstdint>

namespace tezcom {

// True while the trace use count is above 0.
bool TraceActive();
// Makes the vendor call and writes its call and return records.
void TracedCallHllapi(uint16_t function, char* data, uint16_t* length, uint16_t* returnCode);

}  // namespace tezcom
