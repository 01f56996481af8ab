// Trace control: the library owns the trace file, exports its handle for
// the driver's HLLAPI records, and writes one API record per traced call.
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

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
    Get_Registry(kProductKey, nullptr, "Dir", dir, "");
    std::string path = dir;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + kFilterFile;
}

// Opens the trace file and starts the period; TEZ_OK, TEZ_TRACE_PARTIAL or
// TEZ_ERR_FILE_OPEN.
int16_t StartTracing(const std::string& filterPath) {
    char tracePath[128];
    Get_Registry(kDriverKey, kDriverSubkey, "TraceDir", tracePath, kDefaultTraceFile);
    const uint32_t file =
        PlatFileOpen(tracePath, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, PLAT_FILE_SHARE_READ,
                     PLAT_OPEN_ALWAYS, PLAT_FILE_OWNER_ONLY);
    if (file == PLAT_INVALID_FILE) {
        COMM_TraceEnd();
        return TEZ_ERR_FILE_OPEN;
    }
    g_hTrace = file;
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

// Writes all n bytes at once; the result is not looked at.
void WriteAll(const void* bytes, uint32_t n) {
    uint32_t done = 0;
    PlatFileWrite(g_hTrace, bytes, n, &done);
}

}  // namespace

void WriteTraceRecord(uint16_t funcNo, char tag, const void* data, int16_t dataLen) {
    if (g_hTrace == 0) return;
    TraceRecordHeader record{};
    record.RecType = TRACE_REC_API;
    record.FuncNo = funcNo;
    record.DataLen = dataLen > 0 ? dataLen : 0;
    record.Ticks = PlatTickCount();
    record.Tag = tag;
    WriteAll(&record, sizeof record);
    if (record.DataLen != 0) WriteAll(data, static_cast<uint32_t>(record.DataLen));
}

void CloseTraceFile() {
    if (g_hTrace == 0) return;
    // Whatever the flush setting, a period ends with its records on disk.
    PlatFileFlush(g_hTrace);
    PlatFileClose(g_hTrace);
    g_hTrace = 0;
}

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_Trace(uint16_t flags) {
    if (flags & 2u) {
        if (g_hTrace != 0) StopTracing();
        return TEZ_OK;
    }
    if (!(flags & 1u) && flags != 0) return TEZ_ERR_BAD_OPTION;
    if (g_hTrace != 0) return TEZ_OK;
    const std::string filterPath = FilterPath();
    if (flags == 0) {
        char setting[128];
        Get_Registry(kDriverKey, kDriverSubkey, "Trace", setting, "OFF");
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
