// Trace control: the library owns the trace file, exports its handle for
// the driver's HLLAPI records, and writes one API record per traced call
// through the driver's record writer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "state.h"
#include "tez/platform.h"
#include "trace.h"

extern "C" {
uint32_t g_hTrace = 0;
}

namespace tez {
namespace {

constexpr const char* kFilterFile = "TEZTRACE.CFG";
constexpr const char* kDefaultTraceFile = "teztrce.out";
// The diagnostics text that starts every tracing period.
constexpr uint16_t kDiagnosticsSize = 1000;

// The process that opened g_hTrace: a child made by fork holds a copy of
// its parent's handle, which is not the child's to write or close.
uint32_t g_traceProcess = 0;

// Forgets a trace file inherited from the parent process: the child traces
// only into a file it opens itself.
void ForgetInheritedTrace() {
    if (g_hTrace == 0 || g_traceProcess == PlatProcessId()) return;
    PlatFileClose(g_hTrace);  // this process's copy; the parent's file stays as it is
    g_hTrace = 0;
    COMM_TraceEnd();
}

// The bytes of the longest record a writer makes.
constexpr uint32_t kLongestRecord = sizeof(TraceRecordHeader) + INT16_MAX;

// Reads a trace file at any offset, a block at a time.
class BlockReader {
public:
    BlockReader(uint32_t file, uint32_t size) : file_(file), size_(size), block_(kBlock) {}
    // n bytes at offset; false when the file holds fewer.
    bool Read(uint32_t offset, void* out, uint32_t n) {
        auto* to = static_cast<char*>(out);
        while (n > 0) {
            if (!Load(offset)) return false;
            const uint32_t take = std::min(n, start_ + held_ - offset);
            std::memcpy(to, block_.data() + (offset - start_), take);
            to += take;
            offset += take;
            n -= take;
        }
        return true;
    }
    // The first byte at or after offset that is not zero; size when none.
    uint32_t FirstNonZero(uint32_t offset) {
        while (offset < size_ && Load(offset)) {
            const char* first = block_.data() + (offset - start_);
            const char* last = block_.data() + held_;
            const char* found = std::find_if(first, last, [](char c) { return c != 0; });
            if (found != last) return start_ + static_cast<uint32_t>(found - block_.data());
            offset = start_ + held_;
        }
        return size_;
    }

private:
    static constexpr uint32_t kBlock = 64 * 1024;
    bool Load(uint32_t offset) {
        if (offset >= start_ && offset < start_ + held_) return true;
        if (offset >= size_ ||
            PlatFileSeek(file_, static_cast<int32_t>(offset), PLAT_FILE_BEGIN) != offset)
            return false;
        uint32_t done = 0;
        if (PlatFileRead(file_, block_.data(), kBlock, &done) != 0 || done == 0) return false;
        start_ = offset;
        held_ = done;
        return true;
    }
    uint32_t file_, size_;
    std::vector<char> block_;
    uint32_t start_ = 0, held_ = 0;
};

// Where the records of a trace file end.  A program killed while it traced
// with the file's end mapped leaves zero bytes after its last record, and
// perhaps the part of a record it was copying, whose header is still zero
// (the platform copies a write's head last); a new period starts there,
// not after them.  An all-zero file holds no records at all; a file whose
// end is not zero, or that is not a trace, ends where it ends.
uint32_t RecordsEnd(uint32_t file) {
    const uint32_t size = PlatFileSize(file);
    if (size == 0 || size == UINT32_MAX) return 0;
    BlockReader reader(file, size);
    char last = 0;
    if (!reader.Read(size - 1, &last, 1) || last != 0) return size;
    if (reader.FirstNonZero(0) == size) return 0;
    TraceFileHeader header{};
    if (!reader.Read(0, &header, sizeof header) || header.Version != TRACE_VERSION) return size;
    uint32_t at = sizeof header;
    while (at < size) {
        TraceRecordHeader record{};
        if (!reader.Read(at, &record, sizeof record)) return size;
        if (reader.FirstNonZero(at) >= at + sizeof record) {
            // A zero header: the dead writer's room, perhaps with records
            // of later programs after it.
            const uint32_t next = reader.FirstNonZero(at);
            if (next == size) return at;
            const uint32_t resume = TraceAfterPadding(at, next);
            if (resume == 0 || !reader.Read(resume, &record, sizeof record) ||
                !TracePlausibleRecord(&record)) {
                // The rest of one record at most, then zeros: a torn copy.
                const uint32_t torn = at + kLongestRecord;
                return torn >= size || reader.FirstNonZero(torn) == size ? at : size;
            }
            at = resume;
        }
        if (record.DataLen < 0) return size;
        at += static_cast<uint32_t>(sizeof record) + static_cast<uint32_t>(record.DataLen);
    }
    return size;
}

// Record text: its length without the zero byte, held to what DataLen can
// state so the file stays readable record by record.
int16_t TextLength(const char* text) {
    const size_t n = std::strlen(text);
    return static_cast<int16_t>(n < INT16_MAX ? n : INT16_MAX);
}

// "Dir" joined with the filter file's name, a backslash between them
// unless "Dir" is empty or already ends in one.
std::string FilterPath() {
    char dir[128];
    Get_Registry(TEZ_PRODUCT_KEY, nullptr, "Dir", dir, "");
    std::string path = dir;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + kFilterFile;
}

// Opens the trace file and starts the period; TEZ_OK, TEZ_TRACE_PARTIAL or
// TEZ_ERR_FILE_OPEN.
int16_t StartTracing(const std::string& filterPath) {
    char tracePath[128];
    Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "TraceDir", tracePath, kDefaultTraceFile);
    // Every record goes to the end, whole: a file cut by log rotation is
    // written at its new end, and a full disk leaves no part of a record.
    const uint32_t file =
        PlatFileOpen(tracePath, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, PLAT_FILE_SHARE_READ,
                     PLAT_OPEN_ALWAYS, PLAT_FILE_OWNER_ONLY | PLAT_FILE_APPEND);
    if (file == PLAT_INVALID_FILE) {
        COMM_TraceEnd();
        return TEZ_ERR_FILE_OPEN;
    }
    g_hTrace = file;
    g_traceProcess = PlatProcessId();
    const uint32_t end = RecordsEnd(file);
    if (end != PlatFileSize(file) &&
        (PlatFileSeek(file, static_cast<int32_t>(end), PLAT_FILE_BEGIN) != end ||
         PlatFileSetEnd(file) != 0)) {
        CloseTraceFile();
        COMM_TraceEnd();
        return TEZ_ERR_FILE_OPEN;
    }
    const bool isNew = PlatFileSeek(file, 0, PLAT_FILE_END) == 0;
    const int16_t result =
        COMM_TraceInit(PlatProcessId(), filterPath.c_str(), g_hTrace, isNew ? 1 : 0) < 0
            ? TEZ_TRACE_PARTIAL
            : TEZ_OK;
    WriteTraceRecord(TEZFN_TEZ_Trace, ' ', TRACE_MARKER_ON, TRACE_MARKER_LENGTH);
    char info[kDiagnosticsSize];
    const int16_t n = COMM_DetailedInfo(info, sizeof info);
    WriteTraceRecord(TEZFN_TEZ_Open, ' ', info, n);
    return result;
}

void StopTracing() {
    WriteTraceRecord(TEZFN_TEZ_Trace, ' ', TRACE_MARKER_END, TRACE_MARKER_LENGTH);
    CloseTraceFile();
    COMM_TraceEnd();
}

}  // namespace

// Never inlined into a call's path (not even where the gate is flattened
// into the poll): untraced, a call pays only the test for an open file.
[[gnu::noinline]] void WriteOpenTraceRecord(uint16_t funcNo, char tag, const void* data,
                                            int16_t dataLen) {
    ForgetInheritedTrace();
    if (g_hTrace == 0) return;
    TraceRecordHeader record{};
    record.RecType = TRACE_REC_API;
    record.FuncNo = funcNo;
    record.DataLen = dataLen > 0 ? dataLen : 0;
    record.Ticks = PlatTickCount();
    record.Tag = tag;
    // The driver's writer: one write per record, flushed as the driver's own.
    COMM_TraceRecord(&record, data);
}

void CloseTraceFile() {
    ForgetInheritedTrace();
    if (g_hTrace == 0) return;
    // Whatever the flush setting, a period ends with its records on disk.
    PlatFileFlush(g_hTrace);
    PlatFileClose(g_hTrace);
    g_hTrace = 0;
}

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_Trace(uint16_t flags) {
    ForgetInheritedTrace();
    if (flags & 2u) {
        if (g_hTrace != 0) StopTracing();
        return TEZ_OK;
    }
    if (!(flags & 1u) && flags != 0) return TEZ_ERR_BAD_OPTION;
    if (g_hTrace != 0) return TEZ_OK;
    const std::string filterPath = FilterPath();
    if (flags == 0) {
        char setting[128];
        Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "Trace", setting, "OFF");
        if (strcasecmp(setting, "ON") != 0) return TEZ_OK;
    }
    return StartTracing(filterPath);
}

extern "C" TEZAPI int16_t TEZ_TraceComment(const char* text) {
    // A null text (as some languages pass an empty string) is empty.
    if (text == nullptr) text = "";
    WriteTraceRecord(TEZFN_TEZ_TraceComment, ' ', text, TextLength(text));
    return TEZ_OK;
}

extern "C" TEZAPI uint32_t wOpenHandle(const char* path, uint16_t mode) {
    if (path == nullptr) return static_cast<uint32_t>(static_cast<int32_t>(TEZ_ERR_FILE_OPEN));
    const uint32_t access = mode == 0 ? PLAT_GENERIC_READ : PLAT_GENERIC_READ | PLAT_GENERIC_WRITE;
    const uint32_t file = PlatFileOpen(path, access, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file != PLAT_INVALID_FILE) return file;
    char reason[512];
    PlatErrorText(PlatLastError(), reason, sizeof reason);
    const std::string text =
        std::string(" Error encountered while opening file ") + path + "\n" + reason;
    MsgBox(text.c_str(), "TEZ32: wOpenHandle function", PLAT_MB_ICONINFORMATION);
    return static_cast<uint32_t>(static_cast<int32_t>(TEZ_ERR_FILE_OPEN));
}

extern "C" TEZAPI int16_t wCloseHandle(uint32_t* handleRef) {
    if (handleRef == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    if (PlatFileClose(*handleRef) == 0) *handleRef = 0;
    return TEZ_OK;
}
