// Fuzz target: trace files as the report generator reads them.  The input
// is the trace file; it is translated plain and with summaries and
// collapsed runs.
#include "fuzz_support.h"
#include "internal/platform_hooks.h"
#include "internal/trace_format.h"
#include "tez/teztrc.h"

#include <cstring>

namespace {

// Value initialisation zeroes every field not set here, SpecialCount included, so the plain header
// announces no special entries.
TraceFileHeader DefaultHeader() {
    TraceFileHeader h{};
    h.Version = TRACE_VERSION;
    h.SubVersion = TRACE_SUBVERSION;
    for (auto& word : h.FuncOptions) word = TRACE_OPT_DEFAULT;
    h.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    return h;
}

// Copies the object as it lies in memory, so seeds carry this build's byte order and padding. T
// must be trivially copyable.
template <class T>
std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The size field comes from data.size(), narrowed to 16 signed bits, so data must stay below 32768
// bytes. The length argument is independent of it: the function 5 'C' record gives 1920 with no
// data, its 'R' record 1920 with 80 bytes.
std::string Record(uint16_t type, uint16_t function, uint16_t length, int16_t posOrRc,
                   std::string_view data, uint32_t ticks, char tag) {
    TraceRecordHeader r{type,  function, length, posOrRc, static_cast<int16_t>(data.size()),
                        ticks, tag};
    return BytesOf(r) + std::string(data);
}

teztest::Seeds Seeds() {
    const std::string header = BytesOf(DefaultHeader());
    TraceFileHeader special = DefaultHeader();
    // The count has to agree with the filled entries: one entry, for function 99, which the
    // records after this header use.
    special.SpecialCount = 1;
    special.Special[0].FuncNo = 99;
    special.Special[0].Options = TRACE_OPT_DEFAULT;
    const std::string screen(80, 'S');
    return {
        header,
        header + Record(TRACE_REC_API, 1, 0, 0, "", 10, ' ') +
            Record(TRACE_REC_API, 5, 0, 0, "", 20, 'A') +
            Record(TRACE_REC_HLLAPI, 1, 4, 0, "A", 21, 'C') +
            Record(TRACE_REC_HLLAPI, 1, 4, 0, "", 22, 'R') +
            Record(TRACE_REC_HLLAPI, 5, 1920, 0, "", 30, 'C') +
            Record(TRACE_REC_HLLAPI, 5, 1920, 0, screen, 31, 'R') +
            Record(TRACE_REC_API, 8, 0, 0, "", 40, 'A') +
            Record(TRACE_REC_API, 8, 0, 0, "", 41, 'A'),
        BytesOf(special) + Record(TRACE_REC_HLLAPI, 99, 3, 1, "abc", 1, 'C') +
            Record(TRACE_REC_HLLAPI, 99, 3, 9, "", 2, 'R') +
            Record(TRACE_REC_API, 90, 0, 0, "x", 3, 'B'),
        header + Record(TRACE_REC_HLLAPI, 3, 10, 0, "KEYS", 5, 'C'),  // damaged: data cut off
        header.substr(0, 100),
    };
}

void IgnoreBox(void*, const char*, const char*, uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    teztest::WriteSeedsIfAsked(Seeds());
    // Reached only when no seeds were asked for, since writing them ends the process. It must
    // precede the first translation.
    PlatSetMsgBoxCapture(IgnoreBox, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both paths are built once per process; every input overwrites the same trace file.
    static const std::string kTrace = teztest::ScratchPath("trace.trc");
    static const std::string kReport = teztest::ScratchPath("report.txt");
    teztest::WriteFile(kTrace, teztest::Input(data, size));
    // Return values are ignored because a refused trace is an ordinary outcome. Both translations
    // read the same bytes, and they share one report path.
    TEZ_Xlate_Trace(kTrace.c_str(), kReport.c_str(), 0);
    TEZ_Xlate_Trace(kTrace.c_str(), kReport.c_str(), TEZTRC_SUMMARY | TEZTRC_COLLAPSE);
    return 0;
}
