// Trace control (the trace file of API and HLLAPI records).
#include "trace.h"
#include "state.h"

extern "C" {
uint32_t g_hTrace = 0;
}

namespace tez {
void WriteTraceRecord(uint16_t, char, const void*, int16_t) {}
void CloseTraceFile() {}
}  // namespace tez

extern "C" TEZAPI int16_t TEZ_Trace(uint16_t) { return 0; }
