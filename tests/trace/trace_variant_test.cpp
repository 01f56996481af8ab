// Tracing in both driver builds, and the diagnostics text of libraries
// whose files the test controls: each case loads the library from a
// runtime directory of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "internal/platform_hooks.h"
#include "tez/platform.h"
#include "tez/tez_codes.h"
#include "sim_harness.h"
#include "trace_common.h"
#include "trace_reader.h"
#include "variant_runtime.h"

namespace teztest {
namespace {

// The tests open a driver library against a simulated emulator and compare the trace file it
// writes with the simulator's request log, then compare its diagnostics text with the library
// files on disk. Runtime joins the settings, the loaded library and the message boxes that the
// library shows. Settings read at the start must be in place before Open. The capture callback
// holds a pointer to the Runtime, so the object must keep its address while it is registered.
class Runtime {
public:
    Runtime(TestEnv& env, Variant variant) : rt(env.Path("rt"), variant) {
        env.SetProductValue("Dir", env.Dir());
        env.SetCommValue("TraceDir", env.Path("trace.out"));
        env.SetCommValue("CommVDll", rt.HllapiLibrary());
        PlatSetMsgBoxCapture(&Runtime::Capture, this);
    }
    // The destructor body runs before the members go, so the capture is unhooked while the vector
    // it appends to still exists.
    ~Runtime() { PlatSetMsgBoxCapture(nullptr, nullptr); }

    int16_t Open() const { return rt.Fn<int16_t()>("TEZ_Open")(); }
    int16_t TraceCall(uint16_t flags) const { return rt.Fn<int16_t(uint16_t)>("TEZ_Trace")(flags); }
    std::string Info() const {
        char buffer[1000];
        const int16_t n =
            rt.Fn<int16_t(char*, uint16_t)>("COMM_DetailedInfo")(buffer, sizeof buffer);
        // The returned count ends the text, not a terminating null, so n has to lie between 0 and
        // 1000.
        return std::string(buffer, static_cast<size_t>(n));
    }

    static void Capture(void* self, const char* text, const char* caption, uint32_t style) {
        static_cast<Runtime*>(self)->boxes.push_back({text, caption, style});
    }

    VariantRuntime rt;
    std::vector<Box> boxes;
};

// ------------------------------------------------------- both variants

class TraceVariants : public ::testing::TestWithParam<Variant> {
protected:
    // Bytes per session in the data of function 10: three sessions make 48 bytes for Pcm and 36
    // for the other build.
    uint16_t EntrySize() const { return GetParam() == Variant::Pcm ? 16 : 12; }
    TraceFile Trace() const { return TraceFile::Read(env_.Path("trace.out")); }

    // run_ is built from env_, so env_ has to be declared first; at teardown run_ is then
    // destroyed while env_ still exists.
    TestEnv env_;
    Runtime run_{env_, GetParam()};
};

// A request at index i of the simulator's log owns records 2i (call) and 2i + 1 (return), so six
// requests give twelve records.
TEST_P(TraceVariants, StartUpPairsCarryTheOptionsData) {
    // The filter names functions 10, 22 and 9, the ones with a case of their own in the switch
    // below. Function 21 is not named and falls to the default, which expects no data.
    env_.WriteFile("TEZTRACE.CFG", "Function 10 RD RDlx12\r\nFunction 22 RD\r\nFunction 9 CD\r\n");
    env_.SetCommValue("Trace", "ON");
    SimEmulator sim(env_, kThreeSessions);
    ASSERT_EQ(run_.Open(), TEZ_OK);
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    const auto records = f.Hllapi();
    const auto log = sim.Requests();
    // This has to stop the test on a mismatch, because the loop indexes the records up to 2i + 1
    // without another check.
    ASSERT_EQ(records.size(), 2 * log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const TraceRecord& call = records[2 * i];
        const TraceRecord& ret = records[2 * i + 1];
        EXPECT_TRUE(call.IsCall());
        EXPECT_TRUE(ret.IsReturn());
        EXPECT_EQ(call.h.FuncNo, log[i].function);
        EXPECT_EQ(call.h.Length, log[i].lengthIn);
        EXPECT_EQ(ret.h.Length, log[i].lengthOut);
        EXPECT_EQ(static_cast<uint16_t>(ret.h.PosOrRc), log[i].rcOut);
        switch (log[i].function) {
        case 9:  // the session parameters as sent
            EXPECT_EQ(call.data, log[i].dataIn.substr(0, log[i].lengthIn));
            EXPECT_EQ(ret.h.DataLen, 0);
            break;
        case 10:  // one entry per session
            EXPECT_EQ(ret.h.DataLen, 3 * EntrySize());
            EXPECT_EQ(ret.data, log[i].dataOut.substr(0, 3u * EntrySize()));
            break;
        case 22:  // the returned length of status data
            EXPECT_EQ(ret.h.DataLen, static_cast<int16_t>(log[i].lengthOut));
            EXPECT_EQ(ret.data, log[i].dataOut.substr(0, log[i].lengthOut));
            break;
        default: EXPECT_EQ(call.h.DataLen, 0); EXPECT_EQ(ret.h.DataLen, 0);
        }
    }
    std::vector<uint32_t> functions;
    for (const auto& r : log) functions.push_back(r.function);
    // The loop only compares the trace with the log, so the order of the start is fixed here, with
    // function 22 called three times for three sessions.
    EXPECT_EQ(functions, (std::vector<uint32_t>{21, 9, 10, 22, 22, 22}));
}

TEST_P(TraceVariants, FailedQuerySessionsHasNoLengthAndNoData) {
    env_.WriteFile("TEZTRACE.CFG", "Function 10 RD RDlx12\r\n");
    env_.SetCommValue("Trace", "ON");
    SimEmulator sim(env_, kThreeSessions);
    // Function 10 is the third request, so its return is record 2 * 2 + 1 = 5. The six records in
    // all show that the start makes no further request after the failure.
    sim.FailCall(10, 1, 9);
    EXPECT_EQ(run_.Open(), TEZ_ERR_HLLAPI);
    const auto records = Trace().Hllapi();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[5].h.FuncNo, 10);
    EXPECT_EQ(records[5].h.PosOrRc, 9);
    EXPECT_EQ(records[5].h.Length, 0);
    EXPECT_EQ(records[5].h.DataLen, 0);
}

TEST_P(TraceVariants, NoFilterFileMeansApiRecordsOnly) {
    env_.SetCommValue("Trace", "ON");
    SimEmulator sim(env_, kThreeSessions);
    ASSERT_EQ(run_.Open(), TEZ_OK);
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].data, TRACE_MARKER_ON);
    EXPECT_TRUE(f.records[1].IsApi(3));
    // The trace was read into f before this call, so nothing that Info does can change the records
    // compared.
    EXPECT_EQ(f.records[1].data, run_.Info());
}

INSTANTIATE_TEST_SUITE_P(Driver, TraceVariants, ::testing::Values(Variant::Pcm, Variant::Non),
                         [](const auto& p) {
                             return std::string(p.param == Variant::Pcm ? "Pcm" : "Non");
                         });

// ------------------------------------------------- diagnostics of files

class TraceFiles : public ::testing::Test {
protected:
    TestEnv env_;
    Runtime run_{env_, Variant::Pcm};
};

struct DateCase {
    int year, month, day, hour, minute;
    const char* text;
};

class TraceDateText : public TraceFiles, public ::testing::WithParamInterface<DateCase> {};

TEST_P(TraceDateText, ShowsTheLastWriteTime) {
    const DateCase& c = GetParam();
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so April 1997 is stored as 97 and 3.
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    // With -1, mktime works out daylight saving itself, and the local clock time is kept in
    // whatever time zone the test runs.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    // The diagnostics show the resolved path, so symbolic links have to be followed before the
    // expected text is built.
    const std::string driver = std::filesystem::canonical(run_.rt.DriverPath());
    ASSERT_EQ(utimensat(AT_FDCWD, driver.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(driver.c_str(), &st), 0);
    const std::string block = "TEZCOM32:\r\n   Last Modified on " + std::string(c.text) +
                              "; Size " + std::to_string(st.st_size) + "; " + driver + "\r\n";
    const std::string text = run_.Info();
    EXPECT_NE(text.find(block), std::string::npos) << text;
    EXPECT_NE(text.find("TEZ32:\r\n   Last Modified on "), std::string::npos);
    const std::string library = std::filesystem::canonical(run_.rt.LibraryPath());
    EXPECT_NE(text.find("; " + library + "\r\n"), std::string::npos);
}

// The hour stays on the 24-hour clock and am or pm is only appended: 14:59 gives "14:59pm" and
// midnight "00:00am". A day below 10 is padded with a space, as in "Feb  6".
INSTANTIATE_TEST_SUITE_P(
    Times, TraceDateText,
    ::testing::Values(DateCase{1997, 4, 16, 9, 5, "Wed Apr 16, 1997 at 09:05am"},
                      DateCase{1997, 4, 16, 14, 59, "Wed Apr 16, 1997 at 14:59pm"},
                      DateCase{2024, 2, 6, 12, 0, "Tue Feb  6, 2024 at 12:00pm"},
                      DateCase{2001, 12, 31, 0, 0, "Mon Dec 31, 2001 at 00:00am"},
                      DateCase{2010, 7, 4, 11, 59, "Sun Jul  4, 2010 at 11:59am"}),
    [](const auto& p) {
        return "At" + std::to_string(p.param.hour * 100 + p.param.minute) + "On" +
               std::to_string(p.param.day);
    });

TEST_F(TraceFiles, RemovedFilesAreNotFound) {
    // A loaded library stays mapped after its file is unlinked, so Info can still be called.
    ASSERT_EQ(unlink(run_.rt.DriverPath().c_str()), 0);
    std::string text = run_.Info();
    EXPECT_NE(text.find("TEZ32:\r\n   Last Modified on "), std::string::npos);
    // The expected line is 27 characters long with its line break, so this also proves that it
    // ends the text.
    EXPECT_EQ(text.substr(text.size() - 27), "TEZCOM32: File not found.\r\n");
    ASSERT_EQ(unlink(run_.rt.LibraryPath().c_str()), 0);
    text = run_.Info();
    EXPECT_EQ(text.substr(text.find("\r\nTEZ32") + 2),
              "TEZ32: File not found.\r\nTEZCOM32: File not found.\r\n");
    EXPECT_TRUE(run_.boxes.empty());
}

// Replaces the runtime directory by a symbolic link to itself: the files'
// attributes can no longer be read.
void BreakRuntimeDirectory(const std::string& dir) {
    // The rename frees the name for the link. Resolving the link then loops, an error that differs
    // from a missing file and so takes another path than in RemovedFilesAreNotFound.
    std::filesystem::rename(dir, dir + ".moved");
    std::filesystem::create_symlink(dir, dir);
}

TEST_F(TraceFiles, UnreadableAttributesShowABoxAndAddNoLine) {
    // A short, known PATH lets the whole diagnostics text be compared, which proves that neither
    // library adds a line.
    setenv("PATH", "/bin", 1);
    BreakRuntimeDirectory(run_.rt.Dir());
    EXPECT_EQ(run_.Info(), "Current Path: \r\n    /bin\r\n");
    ASSERT_EQ(run_.boxes.size(), 2u);
    for (const Box& b : run_.boxes) {
        EXPECT_EQ(b.text, "FindFirstFile failed!");
        EXPECT_EQ(b.caption, "TEZAPI: RetrieveDllPath");
        EXPECT_EQ(b.style, 64u);
    }
}

// Tracing starts at TEZ_Open before the silent-mode setting is read, so a
// box of the start shows even in silent mode the first time.
TEST_F(TraceFiles, FirstTraceStartComesBeforeSilentMode) {
    env_.SetCommValue("SilentMode", "ON");
    env_.SetCommValue("Trace", "ON");
    SimEmulator sim(env_, kThreeSessions);
    // This replaces the value set by the Runtime constructor, so that opening does not depend on
    // the directory broken below.
    env_.SetCommValue("CommVDll",
                      std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezsim-pcm.so");
    BreakRuntimeDirectory(run_.rt.Dir());
    ASSERT_EQ(run_.Open(), TEZ_OK);
    EXPECT_EQ(run_.boxes.size(), 2u);
    EXPECT_EQ(run_.TraceCall(2), TEZ_OK);
    // By now the silent setting has been read: the start of the trace reports TEZ_TRACE_PARTIAL,
    // yet the count of boxes stays at two.
    EXPECT_EQ(run_.TraceCall(1), TEZ_TRACE_PARTIAL);
    EXPECT_EQ(run_.boxes.size(), 2u);
}

}  // namespace
}  // namespace teztest
