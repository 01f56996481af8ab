// Translation of an open trace file into the report.
#pragma once

#include <cstdint>

#include "report_file.h"
#include "tez/platform.h"

namespace teztrc {

// Reads the trace from its start to its end and writes the report: the
// dated heading (from the trace file's creation time), a heading per API
// record, a line per HLLAPI record and, with TEZTRC_SUMMARY, the summaries.
// Returns TEZTRC_OK, or TEZTRC_ERR_TRACE_DAMAGED after showing the damage
// and writing it at the end of the report.
int16_t Translate(uint32_t trace, const char* tracePath, const PlatTime& created,
                  ReportFile& report, uint32_t flags);

}  // namespace teztrc
