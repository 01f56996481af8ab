// TEZ_Xlate_Trace, the one export of the report generator.
#include <string>

#include "report_file.h"
#include "text.h"
#include "tez/platform.h"
#include "internal/trace_format.h"
#include "translate.h"

namespace {

constexpr char kOpenCaption[] = "TEZTRC: wOpenFile function";

// Opens a file letting others read it meanwhile; tells the user why when
// it does not open.  (The box has no owner window.)
uint32_t OpenFile(const char* path, uint32_t access, uint32_t disposition) {
    const uint32_t file = PlatFileOpen(path, access, PLAT_FILE_SHARE_READ, disposition, 0);
    if (file == PLAT_INVALID_FILE) {
        char reason[512];
        PlatErrorText(PlatLastError(), reason, sizeof reason);
        const std::string text = tez::trc::Format(" Error encountered while opening file %s\n%s",
                                                  path ? path : "", reason);
        PlatMessageBox(text.c_str(), kOpenCaption, PLAT_MB_ICONINFORMATION);
    }
    return file;
}

PlatTime CreationTime(const char* path) {
    PlatFileInfo info{};
    if (PlatFileStat(path, &info) == 0) return info.creation;
    PlatTime now{};
    PlatLocalTime(&now);
    return now;
}

}  // namespace

extern "C" int16_t TEZAPI TEZ_Xlate_Trace(const char* tracePath, const char* reportPath,
                                         uint32_t flags) {
    const uint32_t trace = OpenFile(tracePath, PLAT_GENERIC_READ, PLAT_OPEN_EXISTING);
    if (trace == PLAT_INVALID_FILE) return TEZTRC_ERR_TRACE_OPEN;
    const PlatTime created = CreationTime(tracePath);

    const uint32_t reportFile =
        OpenFile(reportPath, PLAT_GENERIC_READ | PLAT_GENERIC_WRITE, PLAT_OPEN_ALWAYS);
    if (reportFile == PLAT_INVALID_FILE) {
        PlatFileClose(trace);
        return TEZTRC_ERR_REPORT_OPEN;
    }
    int16_t result;
    {
        tez::trc::ReportFile report(reportFile);
        result = tez::trc::Translate(trace, tracePath, created, report, flags);
    }
    PlatFileClose(trace);
    return result;
}
