// TEZ_Xlate_Trace, the one export of the report generator.
#include <string>

#include "open.h"
#include "report_file.h"
#include "text.h"
#include "tez/platform.h"
#include "internal/trace_format.h"
#include "translate.h"

namespace {

constexpr char kOpenCaption[] = "TEZTRC: wOpenFile function";

// Tells the user why a file did not open.  (The box has no owner window.)
uint32_t Opened(uint32_t file, const char* path) {
    // The handle is passed on unchanged either way, so a call can be wrapped around the open
    // itself; the caller still has to test the result.
    if (file == PLAT_INVALID_FILE) {
        const std::string text = teztrc::Format(" Error encountered while opening file %s\n%s",
                                                path ? path : "", teztrc::LastErrorText().c_str());
        PlatMessageBox(text.c_str(), kOpenCaption, PLAT_MB_ICONINFORMATION);
    }
    return file;
}

}  // namespace

extern "C" int16_t TEZAPI TEZ_Xlate_Trace(const char* tracePath, const char* reportPath,
                                          uint32_t flags) {
    const uint32_t trace = Opened(teztrc::OpenTrace(tracePath), tracePath);
    if (trace == PLAT_INVALID_FILE) return TEZTRC_ERR_TRACE_OPEN;
    const PlatTime created = teztrc::CreationTime(tracePath);

    const uint32_t reportFile = Opened(teztrc::OpenReport(reportPath), reportPath);
    if (reportFile == PLAT_INVALID_FILE) {
        // The trace is already open here, so this early return has to close it.
        PlatFileClose(trace);
        return TEZTRC_ERR_REPORT_OPEN;
    }
    int16_t result;
    {
        // The report object lives only inside this block, so it is destroyed before the trace
        // closes and before the caller gets the result.
        teztrc::ReportFile report(reportFile);
        result = teztrc::Translate(trace, tracePath, created, report, flags);
    }
    PlatFileClose(trace);
    return result;
}
