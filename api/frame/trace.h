// Private to TEZ32, ground floor (api/frame/): the library's side of tracing,
// the API records and the trace file.
#pragma once
#include <cstdint>

namespace tez {

// Writes one API record (number, session letter or blank, data) to the
// trace file when tracing is on; write results are ignored.
void WriteTraceRecord(uint16_t funcNo, char tag, const void* data, int16_t dataLen);
// Closes the trace file at the end of a task, without an end record.
void CloseTraceFile();

}  // namespace tez
