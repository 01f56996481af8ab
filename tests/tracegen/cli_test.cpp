// The teztrc command: options, exit status and messages.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "trace_support.h"

namespace {

using teztest::ReadAll;
using teztest::TraceWriter;

// The tests run teztrc through the shell with both output streams sent to files in a temporary
// directory, and read them back into an Outcome once the command has ended. Traces are made with
// TraceWriter, and the expected report comes from calling TEZ_Xlate_Trace on the same trace. The
// status is -1 when the shell did not exit normally.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class TeztrcCommand : public ::testing::Test {
protected:
    // Runs teztrc with the arguments; message boxes go to standard error.
    Outcome Teztrc(const std::string& arguments) {
        // The arguments are inserted unquoted so that the shell splits them, and paths need quotes
        // of their own. If they end in a pipe, the redirections and the exit status belong to its
        // last command.
        const std::string command = "TEZ_MSGBOX=stderr '" +
                                    std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/teztrc' " +
                                    arguments + " >'" + out_ + "' 2>'" + err_ + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out_), ReadAll(err_)};
    }
    // The paths are read at the call, so a test can change report_ first.
    std::string Args(const std::string& options) {
        return options + " '" + trace_ + "' '" + report_ + "'";
    }

    // The initialisers below call dir_.File, so dir_ has to be declared before them.
    teztest::TempDir dir_;
    std::string trace_ = dir_.File("teztrce.out");
    std::string report_ = dir_.File("report.txt");
    std::string out_ = dir_.File("stdout");
    std::string err_ = dir_.File("stderr");
};

// The second call of function 4 has no return record, so the report meets both a completed and an
// open call.
TraceWriter Waits() {
    TraceWriter writer;
    writer.Api(17, 1000).Call(4, 1, 0).Return(4, 1, 0).Api(17, 2000).Call(4, 2, 0).Api(4, 2100);
    return writer;
}

TEST_F(TeztrcCommand, HelpTellsTheUsageAndTheExitStatus) {
    const Outcome run = Teztrc("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: teztrc [OPTION]... TRACE REPORT"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(Teztrc("-h").out, run.out);
}

// Pairs command line options with the library flags they stand for: 1 for the summary, 2 for
// collapsing, 3 for both.
struct OptionCase {
    const char* options;
    uint32_t flags;
};

// GoogleTest finds this by argument lookup and shows the flags of a failing case instead of its
// raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << "flags " << c.flags; }

class TeztrcOptions : public TeztrcCommand, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(TeztrcOptions, GiveTheReportOfTheLibraryWithTheirFlags) {
    Waits().Save(trace_);
    const std::string expected = dir_.File("expected.txt");
    ASSERT_EQ(TEZ_Xlate_Trace(trace_.c_str(), expected.c_str(), GetParam().flags), TEZTRC_OK);
    const Outcome run = Teztrc(Args(GetParam().options));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadAll(report_), ReadAll(expected));
}

// The last case ends its options with "--", after which Args adds the two file names.
INSTANTIATE_TEST_SUITE_P(Flags, TeztrcOptions,
                         ::testing::Values(OptionCase{"", 0}, OptionCase{"--summary", 1},
                                           OptionCase{"-s", 1}, OptionCase{"--collapse", 2},
                                           OptionCase{"-c", 2}, OptionCase{"-s --collapse", 3},
                                           OptionCase{"-c -s --", 3}),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST_F(TeztrcCommand, WrongUsageExitsWithTwo) {
    EXPECT_EQ(Teztrc("").status, 2);
    EXPECT_EQ(Teztrc("a b c").status, 2);
    const Outcome unknown = Teztrc(Args("--fast"));
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--fast'"), std::string::npos);
    // Wrong usage has to be noticed before the report is created.
    EXPECT_FALSE(std::filesystem::exists(report_));
}

TEST_F(TeztrcCommand, MissingTraceExitsWithThreeAndTellsWhyOnce) {
    const Outcome run = Teztrc(Args(""));
    EXPECT_EQ(run.status, 3);
    // Searching backwards from position 0 can only match at the start, so nothing may precede the
    // message.
    EXPECT_EQ(run.err.rfind("teztrc: cannot open the trace file " + trace_ + ": ", 0), 0u)
        << run.err;
    // Message boxes also go to standard error here, so a second report of the same error would add
    // a line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Without a report name, or with "-", the report goes to standard output,
// byte for byte the file the library writes; collapsing works on a pipe.
TEST_F(TeztrcCommand, ReportGoesToStandardOutputWithoutAName) {
    TraceWriter writer;
    for (int i = 0; i < 3000; ++i) writer.Api(17, 1000 + i).Call(4, 1, 0).Return(4, 1, 0);
    writer.Api(4, 9000).Save(trace_);
    for (const uint32_t flags : {0u, 3u}) {
        const std::string expected = dir_.File("expected.txt");
        ASSERT_EQ(TEZ_Xlate_Trace(trace_.c_str(), expected.c_str(), flags), TEZTRC_OK);
        const std::string options = flags ? "-s -c " : "";
        for (const std::string& tail : {std::string(""), std::string(" -")}) {
            const Outcome run = Teztrc(options + "'" + trace_ + "'" + tail);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, ReadAll(expected)) << "flags " << flags << tail;
        }
        // The status is not checked because it would be that of cat.
        const Outcome piped = Teztrc(options + "'" + trace_ + "' | cat");
        EXPECT_EQ(piped.out, ReadAll(expected)) << "flags " << flags;
    }
}

TEST_F(TeztrcCommand, ReportThatCannotBeOpenedExitsWithFour) {
    TraceWriter().Save(trace_);
    // The directory "missing" is never created, while the trace is saved, so only opening the
    // report can fail.
    report_ = dir_.File("missing/report.txt");
    const Outcome run = Teztrc(Args(""));
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("teztrc: cannot open the report file " + report_), std::string::npos);
}

TEST_F(TeztrcCommand, DamagedTraceExitsWithOneAndTheMessage) {
    // The header says 50, but only the five bytes of "short" follow, so the file ends inside its
    // last record.
    TraceRecordHeader cut{TRACE_REC_API, 85, 0, 0, 50, 0, ' '};
    TraceWriter().Api(5, 1).Record(cut, "short").Save(trace_);
    const Outcome run = Teztrc(Args(""));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Trace data was not read properly"), std::string::npos);
    EXPECT_NE(run.err.find("teztrc: the trace file " + trace_ + " is damaged"), std::string::npos);
    const std::string report = ReadAll(report_);
    // The message is 34 characters long with the bell and the newline, so it has to be the end of
    // the report.
    EXPECT_EQ(report.substr(report.size() - 34), "\aTrace data was not read properly\n");
}

}  // namespace
