// Private to TEZ32, ground floor (api/frame/): the library's side of tracing,
// the API records and the trace file.
#pragma once
#include <cstdint>

#include "tez/tez_compat.h"

namespace tez {

// Writes one API record (number, session letter or blank, data) to the
// open trace file.
void WriteOpenTraceRecord(uint16_t funcNo, char tag, const void* data, int16_t dataLen);
// The same when tracing is on; every call passes here, so the test for a
// closed file costs no call.
inline void WriteTraceRecord(uint16_t funcNo, char tag, const void* data, int16_t dataLen) {
    if (g_hTrace != 0) WriteOpenTraceRecord(funcNo, tag, data, dataLen);
}
// Closes the trace file at the end of a task, without an end record.
void CloseTraceFile();

}  // namespace tez
