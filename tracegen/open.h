// Opening the two files of a translation, shared by the library's export
// and the command-line tool (which tells the user itself, without a box).
#pragma once

#include <cstdint>
#include <string>

#include "tez/platform.h"

namespace teztrc {

// The trace, for reading, letting others read it meanwhile.
uint32_t OpenTrace(const char* path);
// The report, created or opened for writing, letting others read it.
uint32_t OpenReport(const char* path);
// The system's text for the last platform error.
std::string LastErrorText();
// The trace file's creation time, or now when it cannot be told.
PlatTime CreationTime(const char* path);

}  // namespace teztrc
