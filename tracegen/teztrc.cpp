// teztrc: turns a trace file into its text report from the command line,
// into a file or onto standard output.  Problems are told once, on
// standard error, by the tool itself.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/trace_format.h"
#include "open.h"
#include "report_file.h"
#include "tez/platform.h"
#include "translate.h"

namespace {

// These values are also listed in the help text below, so the two have to change together.
enum ExitStatus {
    kTranslated = 0,
    kDamaged = 1,
    kUsage = 2,
    kTraceNotOpened = 3,
    kReportNotOpened = 4,
};

constexpr char kHelp[] =
    "Usage: teztrc [OPTION]... TRACE REPORT\n"
    "  or:  teztrc [OPTION]... TRACE [-]\n"
    "Turns the TEZ trace file TRACE into the text report REPORT, replacing any\n"
    "earlier file of that name; without REPORT, or with -, the report goes to\n"
    "standard output.\n"
    "\n"
    "  -s, --summary   end the report with the summaries of how often each API\n"
    "                  and HLLAPI function was called\n"
    "  -c, --collapse  show a run of calls of the same API function once, with\n"
    "                  the HLLAPI lines of its last call and a count line\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the report was written\n"
    "  1  the trace is damaged; the report holds what was read before the damage\n"
    "  2  wrong usage\n"
    "  3  the trace file cannot be opened (a trace still being written cannot)\n"
    "  4  the report file cannot be opened\n";

// Why the last file did not open, as one line.
std::string Reason() {
    std::string text = teztrc::LastErrorText();
    // Only the end is trimmed, since the callers add their own line break; text made up of nothing
    // but these characters comes out empty.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Returns the exit status, so that main can report the problem and leave in one statement.
int Usage(const char* problem) {
    std::fprintf(stderr, "teztrc: %s\nTry 'teztrc --help' for more information.\n", problem);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t flags = 0;
    std::vector<const char*> paths;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone - is shorter than two characters and so counts as a path, as does an empty
        // argument. Options may stand before, between or after the paths until -- ends them.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(argv[i]);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help ends the run as soon as it is met, before the paths are counted; an unknown
            // option further left is reported first.
            std::fputs(kHelp, stdout);
            return kTranslated;
        } else if (arg == "-s" || arg == "--summary") {
            flags |= TEZTRC_SUMMARY;
        } else if (arg == "-c" || arg == "--collapse") {
            flags |= TEZTRC_COLLAPSE;
        } else {
            // Arguments are compared whole, so joined short options such as -sc end up here too.
            std::fprintf(stderr, "teztrc: unknown option '%s'\n", argv[i]);
            return Usage("give the options, then TRACE and REPORT");
        }
    }
    if (paths.empty() || paths.size() > 2) return Usage("give one trace file and one report file");
    // Only the second path is compared with -, and it means standard output even when it comes
    // after --.
    const bool toOutput = paths.size() == 1 || std::string_view(paths[1]) == "-";
    const char* reportName = toOutput ? "standard output" : paths[1];

    // The trace is opened before the report, so a trace that does not open leaves an earlier
    // report file untouched.
    const uint32_t trace = teztrc::OpenTrace(paths[0]);
    if (trace == PLAT_INVALID_FILE) {
        std::fprintf(stderr, "teztrc: cannot open the trace file %s: %s\n", paths[0],
                     Reason().c_str());
        return kTraceNotOpened;
    }
    const PlatTime created = teztrc::CreationTime(paths[0]);
    const uint32_t reportFile = toOutput ? PlatFileStandardOutput() : teztrc::OpenReport(paths[1]);
    if (reportFile == PLAT_INVALID_FILE) {
        // The reason is fetched before the trace is closed, so that the close cannot come between
        // the failed open and its error text.
        std::fprintf(stderr, "teztrc: cannot open the report file %s: %s\n", reportName,
                     Reason().c_str());
        PlatFileClose(trace);
        return kReportNotOpened;
    }
    int16_t result;
    {
        // The inner block destroys the report object before the trace is closed and before the
        // damage message goes to standard error.
        teztrc::ReportFile report(reportFile, !toOutput);
        result = teztrc::Translate(trace, paths[0], created, report, flags);
    }
    PlatFileClose(trace);
    // Any result other than TEZTRC_OK is told as damage and gives exit status 1. The report is
    // left in place, as it holds the records translated up to that point.
    if (result == TEZTRC_OK) return kTranslated;
    std::fprintf(stderr, "teztrc: the trace file %s is damaged; %s holds what was read before\n",
                 paths[0], reportName);
    return kDamaged;
}
