// Fuzz target: trace files as the report generator reads them.  The input
// is the trace file; it is translated plain and with summaries and
// collapsed runs.
#include "fuzz_support.h"
#include "internal/platform_hooks.h"
#include "internal/trace_format.h"
#include "tez/teztrc.h"

#include <cstring>

namespace {

TraceFileHeader defaultHeader() {
    TraceFileHeader h{};
    h.Version = TRACE_VERSION;
    h.SubVersion = TRACE_SUBVERSION;
    for (auto& word : h.FuncOptions) word = TRACE_OPT_DEFAULT;
    h.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    return h;
}

template <class T>
std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string record(uint16_t type, uint16_t function, uint16_t length, int16_t posOrRc, std::string_view data,
                   uint32_t ticks, char tag) {
    TraceRecordHeader r{type, function, length, posOrRc, static_cast<int16_t>(data.size()), ticks, tag};
    return bytesOf(r) + std::string(data);
}

tezfuzz::Seeds seeds() {
    const std::string header = bytesOf(defaultHeader());
    TraceFileHeader special = defaultHeader();
    special.SpecialCount = 1;
    special.Special[0].FuncNo = 99;
    special.Special[0].Options = TRACE_OPT_DEFAULT;
    const std::string screen(80, 'S');
    return {
        header,
        header + record(TRACE_REC_API, 1, 0, 0, "", 10, ' ') + record(TRACE_REC_API, 5, 0, 0, "", 20, 'A') +
            record(TRACE_REC_HLLAPI, 1, 4, 0, "A", 21, 'C') + record(TRACE_REC_HLLAPI, 1, 4, 0, "", 22, 'R') +
            record(TRACE_REC_HLLAPI, 5, 1920, 0, "", 30, 'C') + record(TRACE_REC_HLLAPI, 5, 1920, 0, screen, 31, 'R') +
            record(TRACE_REC_API, 8, 0, 0, "", 40, 'A') + record(TRACE_REC_API, 8, 0, 0, "", 41, 'A'),
        bytesOf(special) + record(TRACE_REC_HLLAPI, 99, 3, 1, "abc", 1, 'C') +
            record(TRACE_REC_HLLAPI, 99, 3, 9, "", 2, 'R') + record(TRACE_REC_API, 90, 0, 0, "x", 3, 'B'),
        header + record(TRACE_REC_HLLAPI, 3, 10, 0, "KEYS", 5, 'C'),  // damaged: data cut off
        header.substr(0, 100),
    };
}

void ignoreBox(void*, const char*, const char*, uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tezfuzz::writeSeedsIfAsked(seeds());
    PlatSetMsgBoxCapture(ignoreBox, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string trace = tezfuzz::scratchPath("trace.trc");
    static const std::string report = tezfuzz::scratchPath("report.txt");
    tezfuzz::writeFile(trace, tezfuzz::input(data, size));
    TEZ_Xlate_Trace(trace.c_str(), report.c_str(), 0);
    TEZ_Xlate_Trace(trace.c_str(), report.c_str(), TEZTRC_SUMMARY | TEZTRC_COLLAPSE);
    return 0;
}
