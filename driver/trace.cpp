// HLLAPI call tracing: while the trace use count is above 0 every request
// through the gateway writes a call record and a return record to the
// library's trace file (g_hTrace), as the filter setting says.  The record
// writer here writes every record of the file, the library's API records
// too (COMM_TraceRecord), so that each one is written and flushed alike.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "driver.h"
#include "tez/platform.h"
#include "trace.h"

namespace tezcom {

uint8_t g_traceUsers = 0;

namespace {

struct TraceState {
    TraceSettings settings;
    // The record under construction; Ticks carries over from record to
    // record and changes only as TimeStamp says.
    TraceRecordHeader record{};
    char configError[kConfigErrorSize] = {};  // empty: no configuration error
    // "TraceFlush" = "PERIODIC": records reach the kernel at once but the
    // file is flushed to the disk at most every kFlushPeriod ms (and when
    // the library closes it); otherwise after every record.
    bool periodicFlush = false;
    // The records go into a mapping of the file's end: a file that another
    // program cut is found by the platform when a copy or a flush meets the
    // cut, so the size needs a look only then.
    bool mapped = false;
    bool sizeUnsure = true;
    uint32_t lastFlush = 0;
    bool failing = false;   // the last write failed (and said so once)
    uint32_t process = 0;   // the process whose start of tracing this is
    std::vector<char> out;  // one record, header and data, written at once
};

constexpr uint32_t kFlushPeriod = 100;

TraceState g_trace;

// Bytes of one Query Sessions entry, the unit of RDlx12.
constexpr uint16_t kSessionEntrySize = kQsEntrySize;

constexpr const char* kTraceCaption = "TEZ Trace";

// A box of the trace: what happened, then the system's reason for code.
void TraceBox(const char* what, uint32_t code) {
    char reason[256], text[512];
    PlatErrorText(code, reason, sizeof reason);
    reason[std::strcspn(reason, "\r\n")] = '\0';
    std::snprintf(text, sizeof text, what, reason, static_cast<unsigned>(code));
    MsgBox(text, kTraceCaption, PLAT_MB_ICONINFORMATION);
}

// Tells the user once why records are lost, until a write succeeds again.
void ReportWriteFailure(uint32_t code) {
    if (g_trace.failing) return;
    g_trace.failing = true;
    TraceBox("Trace records are not written to the trace file: %s (%u)", code);
}

// One write, whole or not at all (the file is opened to append so), then a
// flush as the flush setting says.  A file that another program emptied
// meanwhile (log rotation) gets a header block first, so that what follows
// stays readable; a mapped file's write that finds it cut writes nothing
// (38) and is made again at the new end.  False when nothing was written.
bool WriteFlushed(uint32_t file, const void* bytes, uint32_t n, bool record) {
    uint32_t code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool look = !g_trace.mapped || g_trace.sizeUnsure || attempt > 0;
        if (record && look) {
            if (PlatFileSize(file) == 0)
                WriteFlushed(file, &g_trace.settings.header, sizeof g_trace.settings.header, false);
            g_trace.sizeUnsure = false;
        }
        uint32_t done = 0;
        code = PlatFileWrite(file, bytes, n, &done);
        if (code == 0 && done != n) code = PLAT_ERROR_DISK_FULL;
        if (code != PLAT_ERROR_HANDLE_EOF) break;
    }
    if (code != 0) {
        // The platform may have given up the mapping: from now on the size
        // is looked at before every record.
        g_trace.mapped = false;
        ReportWriteFailure(code);
        return false;
    }
    g_trace.failing = false;
    if (g_trace.periodicFlush) {
        const uint32_t now = PlatTickCountCoarse();
        if (now - g_trace.lastFlush < kFlushPeriod) return true;
        g_trace.lastFlush = now;
    }
    PlatFileFlush(file);
    // A flush may have found a cut and mapped the file's new end.
    g_trace.sizeUnsure = true;
    return true;
}

void WriteHeaderBlock(uint32_t file) {
    WriteFlushed(file, &g_trace.settings.header, sizeof g_trace.settings.header, false);
}

// The record writer: a record header and its data in one write.
bool AppendRecord(const TraceRecordHeader& record, const void* data) {
    const uint32_t file = g_hTrace;
    // A child made by fork writes nothing into its parent's file (the
    // library drops the child's copy of the handle).
    if (file == 0 || g_trace.process != PlatProcessId()) return false;
    const size_t n = record.DataLen > 0 ? static_cast<size_t>(record.DataLen) : 0;
    std::vector<char>& out = g_trace.out;
    out.resize(sizeof record + n);
    std::memcpy(out.data(), &record, sizeof record);
    if (n > 0) std::memcpy(out.data() + sizeof record, data, n);
    return WriteFlushed(file, out.data(), static_cast<uint32_t>(out.size()), true);
}

// The driver's record under construction, with its data.
void WriteRecord(const char* data, int16_t dataLen) {
    g_trace.record.DataLen = dataLen;
    AppendRecord(g_trace.record, data);
}

// The flush setting of the driver key.
bool PeriodicFlushSet() {
    char value[128];
    Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "TraceFlush", value, "EVERY");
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

}  // namespace

bool TraceCall(uint16_t function, const char* data, uint16_t length, uint16_t returnCode,
               PendingCall& call) {
    call.options = OptionsFor(g_trace.settings, function);
    if (call.options & TRACE_OPT_IGN) return false;
    TraceRecordHeader& rec = g_trace.record;
    rec.RecType = TRACE_REC_HLLAPI;
    rec.FuncNo = function;
    rec.Tag = TRACE_TAG_CALL;
    rec.Length = length;
    rec.PosOrRc = static_cast<int16_t>(returnCode);
    // Without a data buffer there is nothing to log.
    call.callData = data != nullptr ? CallDataLength(call.options, length) : 0;
    if (g_trace.settings.header.TimeStamp & TRACE_TIME_CALL) rec.Ticks = PlatTickCount();
    return true;
}

void TraceReturn(const PendingCall& call, const char* data, size_t dataSize, uint16_t length,
                 uint16_t returnCode) {
    const bool stamp = (g_trace.settings.header.TimeStamp & TRACE_TIME_RETURN) != 0;
    const uint32_t after = stamp ? PlatTickCount() : 0;
    // Never more than the buffer holds, whatever the filter asks for.
    const auto held = static_cast<uint16_t>(std::min<size_t>(dataSize, UINT16_MAX));
    WriteRecord(data, static_cast<int16_t>(std::min(call.callData, held)));
    TraceRecordHeader& rec = g_trace.record;
    if (stamp) rec.Ticks = after;
    rec.Tag = TRACE_TAG_RETURN;
    rec.Length = length;
    rec.PosOrRc = static_cast<int16_t>(returnCode);
    const uint16_t m = std::min(ReturnDataLength(call.options), held);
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
    g_trace.mapped = false;
    g_trace.sizeUnsure = true;
    g_trace.periodicFlush = PeriodicFlushSet();
    g_trace.process = PlatProcessId();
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
    // system's copy of the file as soon as they are made.  Where the file
    // system cannot map ahead they stay plain writes, and the user is told.
    if (g_trace.periodicFlush) {
        const uint32_t code = PlatFileAppendMapped(traceFile);
        g_trace.mapped = code == 0;
        if (code != 0)
            TraceBox(
                "TraceFlush PERIODIC: the trace file cannot be allocated ahead: %s (%u); "
                "each record is written with a write call",
                code);
    }
    ++g_traceUsers;
    if (writeHeader) WriteHeaderBlock(traceFile);
    PlatMessageBeep(0);
    return 0;
}

extern "C" TEZAPI int16_t COMM_TraceEnd(void) {
    if (g_traceUsers > 0) --g_traceUsers;
    return 0;
}

extern "C" TEZAPI int16_t COMM_TraceRecord(const TraceRecordHeader* record, const void* data) {
    if (record == nullptr || (record->DataLen > 0 && data == nullptr)) return TEZ_ERR_NULL_ARGUMENT;
    return AppendRecord(*record, data) ? 0 : -1;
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
