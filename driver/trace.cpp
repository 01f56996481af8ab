// HLLAPI call tracing: while the trace use count is above 0 every request
// through the gateway writes a call record and a return record to the
// library's trace file (g_hTrace), as the filter setting says.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "driver.h"
#include "tez/platform.h"
#include "trace.h"

namespace tezcom {
namespace {

struct TraceState {
    uint8_t useCount = 0;
    TraceSettings settings;
    // The record under construction; Ticks carries over from record to
    // record and changes only as TimeStamp says.
    TraceRecordHeader record{};
    char configError[kConfigErrorSize] = {};  // empty: no configuration error
    // "TraceFlush" = "PERIODIC": records reach the kernel at once but the
    // file is flushed to the disk at most every kFlushPeriod ms (and when
    // the library closes it); otherwise after every record.
    bool periodicFlush = false;
    uint32_t lastFlush = 0;
    std::vector<char> out;  // one record, header and data, written at once
};

constexpr uint32_t kFlushPeriod = 100;

TraceState g_trace;

// Bytes of one Query Sessions entry, the unit of RDlx12.
constexpr uint16_t kSessionEntrySize = kQsEntrySize;

// A write followed by a flush as the flush setting says; a short write is
// not flushed and errors are not reported.
void WriteFlushed(uint32_t file, const void* bytes, uint32_t n) {
    uint32_t done = 0;
    if (PlatFileWrite(file, bytes, n, &done) != 0 || done != n) return;
    const uint32_t now = PlatTickCount();
    if (g_trace.periodicFlush && now - g_trace.lastFlush < kFlushPeriod) return;
    PlatFileFlush(file);
    g_trace.lastFlush = now;
}

// The record header and its data in one write.
void WriteRecord(const char* data, int16_t dataLen) {
    g_trace.record.DataLen = dataLen;
    const size_t n = dataLen > 0 ? static_cast<size_t>(dataLen) : 0;
    std::vector<char>& out = g_trace.out;
    out.resize(sizeof g_trace.record + n);
    std::memcpy(out.data(), &g_trace.record, sizeof g_trace.record);
    if (n > 0) std::memcpy(out.data() + sizeof g_trace.record, data, n);
    WriteFlushed(g_hTrace, out.data(), static_cast<uint32_t>(out.size()));
}

// The flush setting of the driver key.
bool PeriodicFlushSet() {
    char value[128];
    Get_Registry(kDriverKey, kDriverSubkey, "TraceFlush", value, "EVERY");
    return strcasecmp(value, "PERIODIC") == 0;
}

uint16_t AtMost(uint32_t n, uint32_t limit) { return static_cast<uint16_t>(n < limit ? n : limit); }

// Data bytes of the call record, from the length word before the call.
uint16_t CallDataLength(uint16_t options, uint16_t length) {
    if (!(options & TRACE_OPT_CD)) return 0;
    uint32_t n = length;
    if (options & TRACE_OPT_CDLI1) n = 1;
    else if (options & TRACE_OPT_CDLI2) n = 2;
    else if (options & TRACE_OPT_CDLI6) n = 6;
    return AtMost(n, g_trace.settings.header.DataLimit);
}

// Data bytes of the return record; with RDlx12 a failed call's returned
// length becomes 0 in the record first (the caller's word keeps what the
// emulator answered: the trace never changes a result).
uint16_t ReturnDataLength(uint16_t options) {
    if (!(options & TRACE_OPT_RD)) return 0;
    TraceRecordHeader& rec = g_trace.record;
    uint32_t m = rec.Length;
    if (options & TRACE_OPT_RDLI8) m = 8;
    else if (options & TRACE_OPT_RDLI80) m = 80;
    else if (options & TRACE_OPT_RDLI1920) m = 1920;
    m = AtMost(m, g_trace.settings.header.DataLimit);
    if (options & TRACE_OPT_RDLX12) {
        if (rec.PosOrRc != 0) rec.Length = 0;
        // May exceed DataLimit; held to what DataLen can state.
        m = AtMost(static_cast<uint32_t>(rec.Length) * kSessionEntrySize, INT16_MAX);
    }
    return static_cast<uint16_t>(m);
}

void WriteHeaderBlock(uint32_t file) {
    WriteFlushed(file, &g_trace.settings.header, sizeof g_trace.settings.header);
}

}  // namespace

bool TraceActive() { return g_trace.useCount > 0; }

void TracedCallHllapi(uint16_t function, char* data, size_t dataSize, uint16_t* length,
                      uint16_t* returnCode) {
    const uint16_t options = OptionsFor(g_trace.settings, function);
    if (options & TRACE_OPT_IGN) {
        CallVendor(function, data, length, returnCode);
        return;
    }
    const uint8_t timeStamp = g_trace.settings.header.TimeStamp;
    TraceRecordHeader& rec = g_trace.record;
    rec.RecType = TRACE_REC_HLLAPI;
    rec.FuncNo = function;
    rec.Tag = TRACE_TAG_CALL;
    rec.Length = *length;
    rec.PosOrRc = static_cast<int16_t>(*returnCode);
    // Without a data buffer there is nothing to log.
    uint16_t n = data != nullptr ? CallDataLength(options, *length) : 0;
    if (timeStamp & TRACE_TIME_CALL) rec.Ticks = PlatTickCount();

    CallVendor(function, data, length, returnCode);
    const uint32_t after = PlatTickCount();
    // Never more than the buffer holds, whatever the filter asks for.
    const auto held = static_cast<uint16_t>(std::min<size_t>(dataSize, UINT16_MAX));
    n = std::min(n, held);

    WriteRecord(data, static_cast<int16_t>(n));
    if (timeStamp & TRACE_TIME_RETURN) rec.Ticks = after;
    rec.Tag = TRACE_TAG_RETURN;
    rec.Length = *length;
    rec.PosOrRc = static_cast<int16_t>(*returnCode);
    const uint16_t m = std::min(ReturnDataLength(options), held);
    WriteRecord(data, data != nullptr ? static_cast<int16_t>(m) : 0);
}

}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_TraceInit(uint32_t /*processId*/, const char* cfgPath,
                                         uint32_t traceFile, int32_t writeHeader) {
    if (cfgPath == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // Every start reads the filter afresh; an earlier bad file does not
    // keep tracing off.
    g_trace.configError[0] = '\0';
    g_trace.periodicFlush = PeriodicFlushSet();
    ResetTraceSettings(g_trace.settings);
    const ConfigResult result = ReadTraceConfig(cfgPath, g_trace.settings, g_trace.configError);
    if (result != ConfigResult::Read) {
        // A new trace file still gets its header block, so that the API
        // records that follow stay readable.
        ResetTraceSettings(g_trace.settings);
        if (writeHeader) WriteHeaderBlock(traceFile);
        return -1;
    }
    if (traceFile == PLAT_INVALID_FILE) return -1;
    // Group commit: the records go into a mapping of the file's end, in the
    // system's copy of the file as soon as they are made (where the file
    // system cannot map ahead, they stay plain writes).
    if (g_trace.periodicFlush) PlatFileAppendMapped(traceFile);
    ++g_trace.useCount;
    if (writeHeader) WriteHeaderBlock(traceFile);
    PlatMessageBeep(0);
    return 0;
}

extern "C" TEZAPI int16_t COMM_TraceEnd(void) {
    if (g_trace.useCount > 0) --g_trace.useCount;
    return 0;
}

extern "C" TEZAPI int16_t COMM_TraceConfigError(char* buffer, uint16_t size) {
    const size_t length = std::strlen(g_trace.configError);
    if (buffer != nullptr && size > 0) {
        const size_t n = length < size ? length : static_cast<size_t>(size - 1);
        std::memcpy(buffer, g_trace.configError, n);
        buffer[n] = '\0';
    }
    return static_cast<int16_t>(length);
}
