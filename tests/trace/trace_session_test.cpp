// HLLAPI call and return records written by a real traced session against
// the simulated emulator (PCM driver): start-up at TEZ_Open, the data
// lengths of each option, TimeStamp, IgnoreUnknown, comments and special
// functions, and the driver's use count across tracing periods.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "trace_fixture.h"

namespace teztest {
namespace {

// Runs TEZ library calls and raw driver requests against an emulator, then reads the trace file
// back and compares its records with what was asked and answered. A test writes its filter text
// and settings first, since they take effect when tracing starts, then opens the library, sends
// requests through Hllapi, and reads the file with Trace. Pairs joins the driver's records two by
// two, so a test can set them against the emulator's own log or the buffer that came back.
// Start-up requests are traced too, so tests take the last pairs or count from a number noted
// beforehand.
struct Pair {
    TraceRecord call, ret;
};

// The HLLAPI records as call and return pairs.
std::vector<Pair> Pairs(const TraceFile& f) {
    // The checks here are EXPECTs, so a broken sequence is reported but the pairs are still
    // returned. With an odd number of records the last one is dropped: 5 records give 2 pairs and
    // a failure. Writing the bound as i + 1 < size also keeps an empty list from underflowing.
    std::vector<Pair> out;
    const auto records = f.Hllapi();
    EXPECT_EQ(records.size() % 2, 0u);
    for (size_t i = 0; i + 1 < records.size(); i += 2) {
        EXPECT_TRUE(records[i].IsCall());
        EXPECT_TRUE(records[i + 1].IsReturn());
        EXPECT_EQ(records[i].h.FuncNo, records[i + 1].h.FuncNo);
        out.push_back({records[i], records[i + 1]});
    }
    return out;
}

// Takes the number from the call record alone, because Pairs has already checked that the return
// record carries the same one.
std::vector<uint16_t> Functions(const std::vector<Pair>& pairs) {
    std::vector<uint16_t> out;
    for (const auto& p : pairs) out.push_back(p.call.h.FuncNo);
    return out;
}

// One request through the driver's pass-through.
struct Request {
    // Both are in-out words of the request; here they hold what the driver left in them, not what
    // was passed in.
    uint16_t length, rc;
    std::string data;  // the buffer after the call
};

// The buffer is a private copy padded with zeros to 3564 bytes, so an answer longer than the input
// text has room. The length passed is still the caller's own, so Hllapi(13, "", 104) sends an
// empty text with a stated length of 104.
Request Hllapi(uint16_t function, std::string data, uint16_t length, uint16_t rc = 0) {
    data.resize(3564, '\0');
    COMM_xhllapi(nullptr, function, data.data(), &length, &rc);
    return {length, rc, data};
}

using TraceSession = TraceFixture;

TEST_F(TraceSession, OpenWithoutFilterFileWritesNoHllapiRecords) {
    OpenTraced();
    EXPECT_NE(g_hTrace, 0u);
    // Shows that requests did reach the emulator, so the lack of call records below comes from the
    // missing filter and not from a silent start-up.
    EXPECT_FALSE(sim_->Requests().empty());
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    // Exactly two records: the trace-on marker (57) and the open call (3), whose data is the
    // diagnostics text.
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_TRUE(f.records[0].IsApi(57));
    EXPECT_EQ(f.records[0].data, "***** TRACE ON *****");
    EXPECT_TRUE(f.records[1].IsApi(3));
    EXPECT_EQ(f.records[1].data, DiagnosticsText());
}

TEST_F(TraceSession, StartUpRequestsAppearAsPairs) {
    WriteFilter("Buffer\r\n");
    OpenTraced();
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    ASSERT_GE(f.records.size(), 2u);
    EXPECT_TRUE(f.records[0].IsApi(57));
    EXPECT_TRUE(f.records[1].IsApi(3));
    const auto pairs = Pairs(f);
    const auto log = sim_->Requests();
    ASSERT_EQ(pairs.size(), log.size());
    // Start-up asks 21, 9 and 10 once and 22 three times, which makes six pairs. Other tests rely
    // on this order, for example when they take pairs[2] as function 10.
    EXPECT_EQ(Functions(pairs), (std::vector<uint16_t>{21, 9, 10, 22, 22, 22}));
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        const Pair& p = pairs[i];
        EXPECT_EQ(p.call.h.FuncNo, log[i].function);
        EXPECT_EQ(p.call.h.Length, log[i].lengthIn);
        // The record's field is brought to the log's unsigned type, so the comparison is between
        // the same 16 bits whatever their sign.
        EXPECT_EQ(static_cast<uint16_t>(p.call.h.PosOrRc), log[i].rcIn);
        EXPECT_EQ(p.ret.h.Length, log[i].lengthOut);
        EXPECT_EQ(static_cast<uint16_t>(p.ret.h.PosOrRc), log[i].rcOut);
        // The default option word: no data, no time.
        for (const TraceRecord* r : {&p.call, &p.ret}) {
            EXPECT_EQ(r->h.DataLen, 0);
            EXPECT_EQ(uint32_t{r->h.Ticks}, 0u);
        }
    }
    // Opening with a usable filter counts one beep. A second successful COMM_TraceInit makes it
    // two, and a refused one adds none, as TraceInitHandleTakesOnlyTheHeaderBlock checks.
    EXPECT_EQ(PlatBeepCount(), 1u);
}

// Data lengths that the filter asks for beyond a request's buffer are cut
// to the buffer: Reset System passes the 13 bytes of "Dummy String".
TEST_F(TraceSession, DataLengthsStopAtTheRequestsBuffer) {
    WriteFilter("Function 21 CD CDlI6 RD RDlI1920\r\n");
    OpenTraced();
    const auto pairs = Pairs(Trace());
    ASSERT_FALSE(pairs.empty());
    ASSERT_EQ(pairs[0].call.h.FuncNo, 21);
    EXPECT_EQ(pairs[0].call.h.DataLen, 6);
    EXPECT_EQ(pairs[0].ret.h.DataLen, 13);
    // The explicit 13 keeps the terminating zero in the expected string: 12 characters plus the
    // zero. The call record is cut earlier, at the 6 bytes its option asks for.
    EXPECT_EQ(pairs[0].ret.data, std::string("Dummy String", 13));
}

// "TraceFlush": EVERY (the default) flushes after every record; PERIODIC
// writes every record at once but flushes at most every 100 ms, and the
// period still ends with a flush.
struct FlushOutcome {
    // flushes and elapsed (in ms) cover the request loop only; atClose is what ending the trace
    // adds.
    uint32_t flushes, elapsed, atClose;
    size_t pairs;
};

class TraceFlush : public TraceFixture {
protected:
    FlushOutcome TracedRequests(int requests);
};

FlushOutcome TraceFlush::TracedRequests(int requests) {
    WriteFilter("Buffer\r\n");
    OpenTraced();
    // Taken after the open, so flushes made for the start-up records do not count towards the
    // loop.
    const uint32_t before = PlatTestFlushCount();
    const uint32_t start = PlatTickCount();
    for (int i = 0; i < requests; ++i) Hllapi(21, "Dummy String", 12);
    // A braced list is evaluated from left to right, so the flush count is read before the clock
    // and elapsed covers the whole loop.
    FlushOutcome out{PlatTestFlushCount() - before, PlatTickCount() - start, 0, 0};
    // Every record has reached the file before it is closed.
    out.pairs = Pairs(Trace()).size();
    const uint32_t open = PlatTestFlushCount();
    // Ending the trace here, rather than leaving it to TearDown, lets the flushes of the close be
    // counted by themselves.
    EXPECT_EQ(TEZ_Trace(2), TEZ_OK);
    out.atClose = PlatTestFlushCount() - open;
    return out;
}

TEST_F(TraceFlush, EveryRecordIsFlushedByDefault) {
    const FlushOutcome run = TracedRequests(200);
    EXPECT_GE(run.pairs, 200u);
    // 200 requests make 400 records, a call and a return each, and each one needs its own flush.
    // The pair count above is only a lower bound because the start-up pairs are in the file too.
    EXPECT_GE(run.flushes, 400u);
    EXPECT_GE(run.atClose, 1u);
}

TEST_F(TraceFlush, PeriodicFlushFlushesAtMostEveryTenthOfASecond) {
    // Lower case on purpose next to the upper-case spelling in the following test: were it not
    // recognised, the default would flush 400 times and break the limit below.
    env_.SetCommValue("TraceFlush", "periodic");
    const FlushOutcome run = TracedRequests(200);
    EXPECT_GE(run.pairs, 200u);
    // One flush per started 100 ms, with 2 to spare for the rounding down and the edges of the
    // measured time. A run of 250 ms may flush 2 + 2 = 4 times.
    EXPECT_LE(run.flushes, run.elapsed / 100 + 2);
    EXPECT_GE(run.atClose, 1u);
}

// PERIODIC keeps every record made before the program dies, though the
// program never flushed nor closed the file.
TEST_F(TraceFlush, PeriodicRecordsOutliveAKilledProgram) {
    env_.SetCommValue("TraceFlush", "PERIODIC");
    WriteFilter("Buffer\r\n");
    sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
    env_.SetCommValue("Trace", "ON");
    // The fork comes before TEZ_Open, so the library is opened, and the trace file held, by the
    // child alone. The emulator is already running in the parent and outlives the child.
    const pid_t child = fork();
    if (child == 0) {
        // _exit ends the child without running the parent's test teardown a second time. Status 1
        // means the open failed and 2 that the kill did not end the process; the assertion below
        // prints whichever it was.
        if (TEZ_Open() != TEZ_OK) _exit(1);
        for (int i = 0; i < 50; ++i) Hllapi(21, "Dummy String", 12);
        TEZ_TraceComment("last words");
        ::kill(::getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    const TraceFile trace = Trace();
    EXPECT_TRUE(trace.wellFormed);
    EXPECT_GT(trace.room, 0u) << "the program died with room taken ahead";
    const auto pairs = Pairs(trace);
    // Must be an ASSERT, because the iterator pairs.end() - 50 below is valid only with at least
    // 50 pairs.
    ASSERT_GE(pairs.size(), 50u);
    EXPECT_TRUE(std::all_of(pairs.end() - 50, pairs.end(),
                            [](const Pair& p) { return p.call.h.FuncNo == 21; }));
    ASSERT_FALSE(trace.Api().empty());
    EXPECT_EQ(trace.Api().back().data, "last words");
}

TEST_F(TraceSession, QuerySessionsReturnsOneEntryPerSession) {
    WriteFilter("Function 10 RD RDlx12\r\n");
    OpenTraced();
    const auto pairs = Pairs(Trace());
    ASSERT_GE(pairs.size(), 3u);
    // The third start-up request, after 21 and 9.
    const Pair& qs = pairs[2];
    ASSERT_EQ(qs.ret.h.FuncNo, 10);
    EXPECT_EQ(qs.ret.h.Length, 3);
    // The length word counts entries, not bytes: 3 entries with 48 bytes of data, so 16 bytes
    // each.
    EXPECT_EQ(qs.ret.h.DataLen, 48);
    EXPECT_EQ(qs.ret.data, sim_->Requests(10).at(0).dataOut.substr(0, 48));
    EXPECT_EQ(qs.ret.data.substr(0, 1), "A");
    EXPECT_EQ(qs.call.h.DataLen, 0);
}

TEST_F(TraceSession, FailedQuerySessionsReturnsNoData) {
    WriteFilter("Function 10 RD RDlx12\r\n");
    sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
    // The failure has to be set before the library opens, since the request it hits is part of
    // start-up. That is why OpenTraced, which starts the emulator and opens in one step and
    // asserts success, is not used.
    sim_->FailCall(10, 1, 9);
    env_.SetCommValue("Trace", "ON");
    EXPECT_EQ(TEZ_Open(), TEZ_ERR_HLLAPI);
    const auto pairs = Pairs(Trace());
    // Start-up stops at the failed function 10, so no 22 follows, and the pairs written up to then
    // stay readable.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[2].ret.h.FuncNo, 10);
    EXPECT_EQ(pairs[2].ret.h.PosOrRc, 9);
    EXPECT_EQ(pairs[2].ret.h.Length, 0);
    EXPECT_EQ(pairs[2].ret.h.DataLen, 0);
}

// What the trace logs never changes what a request returns: with RDlx12 a
// failing call (also the answers 1 and 2 that a start-up accepts) has the
// length 0 in its record only; the caller gets the emulator's answer.
TEST_F(TraceSession, RDlx12NeverChangesTheCallersLength) {
    WriteFilter("Function 10 RD RDlx12\r\nFunction 22 RD\r\n");
    OpenTraced();
    for (const uint16_t code : {uint16_t{9}, uint16_t{2}, uint16_t{1}}) {
        SCOPED_TRACE(code);
        sim_->FailCall(10, 1, code);
        const Request qs = Hllapi(10, "", 416);
        EXPECT_EQ(qs.rc, code);
        EXPECT_EQ(qs.length, sim_->Requests(10).back().lengthOut);
        // Without this the comparison above would also pass if both lengths were 0, the very value
        // that the record shows.
        EXPECT_NE(qs.length, 0);
        const Pair last = Pairs(Trace()).back();
        EXPECT_EQ(last.ret.h.Length, 0);
        EXPECT_EQ(last.ret.h.DataLen, 0);
    }
    // Function 22 has RD but no RDlx12 in the filter; its caller must get the emulator's length on
    // failure as well.
    sim_->FailCall(22, 1, 9);
    const Request qss = Hllapi(22, "A", 20);
    EXPECT_EQ(qss.rc, 9);
    EXPECT_EQ(qss.length, sim_->Requests(22).back().lengthOut);
    EXPECT_NE(qss.length, 0);
}

// The pass-through's length word is a position for some functions: the
// records then log no more than the function's data, whatever the position.
TEST_F(TraceSession, PassThroughLogsNoMoreThanTheFunctionsData) {
    WriteFilter("Function 7 CD RD\r\nFunction 31 CD RD\r\nFunction 40 CD RD\r\n");
    OpenTraced();
    Hllapi(1, "A", 1);
    struct Case {
        uint16_t function, length, rc;
        const char* data;
        int16_t bytes;  // logged at most
    } const cases[] = {
        {40, 1900, 1900, "", 0},  // Set Cursor: the position in the return code
        {7, 1900, 0, "", 0},      // Query Cursor Location: the position comes back
        {31, 1900, 1, "T ", 2},   // Find Field Position: a two-byte code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The buffer is only as long as the function's data, unlike the 3564 bytes Hllapi would
        // supply. Taking the position 1900 for a byte count would read far past its end.
        std::vector<char> data(c.data, c.data + std::strlen(c.data));
        // An empty vector may give a null data pointer, so at least one byte is kept.
        data.resize(std::max<size_t>(data.size(), 1));
        uint16_t length = c.length, rc = c.rc;
        COMM_xhllapi(nullptr, c.function, data.data(), &length, &rc);
        const Pair last = Pairs(Trace()).back();
        ASSERT_EQ(last.call.h.FuncNo, c.function);
        EXPECT_LE(last.call.h.DataLen, c.bytes);
        EXPECT_LE(last.ret.h.DataLen, c.bytes);
    }
}

// ------------------------------------------------------------ data lengths

struct LengthCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    const char* filter;
    uint16_t function;  // 5 Copy PS (length 1920) or 13 Copy OIA (104)
    // Expected DataLen of the call and the return record.
    int callBytes, returnBytes;
};

class TraceDataLengths : public TraceFixture, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(TraceDataLengths, FollowTheOptions) {
    const LengthCase& c = GetParam();
    WriteFilter(c.filter);
    OpenTraced();
    // Connects session A first, since the copy that follows must succeed with return code 0 for
    // its lengths to mean anything.
    Hllapi(1, "A", 1);
    const uint16_t length = c.function == 5 ? 1920 : 104;
    const Request r = Hllapi(c.function, "", length);
    ASSERT_EQ(r.rc, 0);
    const auto pairs = Pairs(Trace());
    ASSERT_FALSE(pairs.empty());
    const Pair& p = pairs.back();
    ASSERT_EQ(p.call.h.FuncNo, c.function);
    EXPECT_EQ(p.call.h.Length, length);
    EXPECT_EQ(p.ret.h.Length, r.length);
    EXPECT_EQ(p.call.h.DataLen, c.callBytes);
    EXPECT_EQ(p.ret.h.DataLen, c.returnBytes);
    // Both records take their bytes from the buffer after the call.
    EXPECT_EQ(p.call.data, r.data.substr(0, static_cast<size_t>(c.callBytes)));
    EXPECT_EQ(p.ret.data, r.data.substr(0, static_cast<size_t>(c.returnBytes)));
}

// Where several length options stand on one line, the rows expect the smallest: 6, 2 and 1 give 1
// byte, 1920, 80 and 8 give 8. A length option without CD or RD logs nothing. DataLimit caps the
// result: 1000 cuts 1920 to 1000, while 3440 leaves the 1920 bytes alone.
const LengthCase kLengths[] = {
    {"CallData", "Function 5 CD\r\n", 5, 1920, 0},
    {"CallOneWins", "Function 5 CD CDlI6 CDlI2 CDlI1\r\n", 5, 1, 0},
    {"CallTwoBeforeSix", "Function 5 CD CDlI6 CDlI2\r\n", 5, 2, 0},
    {"CallSix", "Function 5 CD CDlI6\r\n", 5, 6, 0},
    {"LengthWithoutCD", "Function 5 CDlI6 RDlI80\r\n", 5, 0, 0},
    {"ReturnData", "Function 5 RD\r\n", 5, 0, 1920},
    {"DataLimitClipsBoth", "DataLimit 100\r\nFunction 5 CD RD\r\n", 5, 100, 100},
    {"ReturnEightFirst", "Function 5 RD RDlI1920 RDlI80 RDlI8\r\n", 5, 0, 8},
    {"ReturnEightyBefore1920", "Function 5 RD RDlI1920 RDlI80\r\n", 5, 0, 80},
    {"Return1920Clipped", "DataLimit 1000\r\nFunction 5 RD RDlI1920\r\n", 5, 0, 1000},
    {"Return1920", "DataLimit 3440\r\nFunction 5 RD RDlI1920\r\n", 5, 0, 1920},
    {"CopyOiaEighty", "Function 13 RD RDlI80\r\n", 13, 0, 80},
};

// Names each case after its row, so a failure reads FollowTheOptions/CallData rather than an
// index.
INSTANTIATE_TEST_SUITE_P(Options, TraceDataLengths, ::testing::ValuesIn(kLengths),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TraceSession, IgnoredFunctionWritesNothing) {
    WriteFilter("Function 5 Ign CD RD\r\n");
    OpenTraced();
    const size_t before = Pairs(Trace()).size();
    Hllapi(1, "A", 1);
    Hllapi(5, "", 1920);
    const auto pairs = Pairs(Trace());
    // Only the connect adds a pair; Ign wins over the CD and RD on the same line.
    ASSERT_EQ(pairs.size(), before + 1);
    EXPECT_EQ(pairs.back().call.h.FuncNo, 1);
}

TEST_F(TraceSession, CommentOnAFunctionLine) {
    // A brace starts a comment that runs to the end of its line, both on a line of its own and
    // behind options. The RD after it therefore has no effect, and the return record below has no
    // data.
    WriteFilter("{ Send Key with what was typed\r\nFunction 3 CD {RD too?\r\n");
    OpenTraced();
    Hllapi(1, "A", 1);
    Hllapi(3, "abc@E", 5);
    const Pair p = Pairs(Trace()).back();
    ASSERT_EQ(p.call.h.FuncNo, 3);
    EXPECT_EQ(p.call.data, "abc@E");
    EXPECT_EQ(p.ret.h.DataLen, 0);
}

// ---------------------------------------------------------------- TimeStamp

class TraceTimeStamps : public TraceFixture, public ::testing::WithParamInterface<const char*> {
protected:
    std::vector<Pair> Run() {
        WriteFilter(std::string("TimeStamp ") + GetParam() + "\r\n");
        sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
        // The latency must be in place before the open so that it covers the start-up requests as
        // well, hence the emulator is started by hand.
        sim_->SetLatency(0, 3);
        env_.SetCommValue("Trace", "ON");
        EXPECT_EQ(TEZ_Open(), TEZ_OK);
        Hllapi(1, "A", 1);
        Hllapi(13, "", 104);
        return Pairs(Trace());
    }
};

TEST_P(TraceTimeStamps, SetTheTicksAsTold) {
    const std::string mode = GetParam();
    const auto pairs = Run();
    ASSERT_GE(pairs.size(), 4u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t call = pairs[i].call.h.Ticks, ret = pairs[i].ret.h.Ticks;
        // The first request has no predecessor, so in Return mode its call record is expected to
        // hold 0.
        const uint32_t previousReturn = i == 0 ? 0 : pairs[i - 1].ret.h.Ticks;
        if (mode == "None") {
            EXPECT_EQ(call, 0u);
            EXPECT_EQ(ret, 0u);
        } else if (mode == "Call") {
            // Both records carry the tick taken before the call.
            EXPECT_NE(call, 0u);
            EXPECT_EQ(ret, call);
        } else if (mode == "Return") {
            // The call record keeps the previous request's tick.
            EXPECT_EQ(call, previousReturn);
            EXPECT_NE(ret, 0u);
        } else {
            EXPECT_NE(call, 0u);
            // Checks the order previous return, call, return in unsigned arithmetic, which still
            // works when the tick counter wraps. With ticks 100, 103 and 106 it compares 3 with 6;
            // a call tick of 98 would give 8 against 6 and fail.
            EXPECT_LE(ret - call, ret - previousReturn);
        }
    }
}

// The test's last branch takes whatever is not None, Call or Return, so a mode added here needs a
// branch of its own or is judged as Both.
INSTANTIATE_TEST_SUITE_P(Modes, TraceTimeStamps,
                         ::testing::Values("None", "Call", "Return", "Both"));

// ------------------------------------------------ IgnoreUnknown, specials

TEST_F(TraceSession, IgnoreUnknownTracesOnlyWhatIsSwitchedOnAgain) {
    // The entry for 1001 stands before IgnoreUnknown and the one for 3 after it; both stay traced.
    // Functions without an entry, 1 and 1002 as well as the whole start-up, are left out.
    WriteFilter("Function 1001 CD\r\nIgnoreUnknown\r\nFunction 3 CD\r\n");
    OpenTraced();
    EXPECT_TRUE(Pairs(Trace()).empty());
    Hllapi(1, "A", 1);
    Hllapi(3, "@E", 2);
    Hllapi(1001, "xyz", 3);
    Hllapi(1002, "xyz", 3);
    const auto pairs = Pairs(Trace());
    ASSERT_EQ(Functions(pairs), (std::vector<uint16_t>{3, 1001}));
    EXPECT_EQ(pairs[0].call.data, "@E");
    EXPECT_EQ(pairs[1].call.data, "xyz");
}

TEST_F(TraceSession, SpecialFunctionsTakeTheFirstMatchingEntry) {
    std::string filter;
    // Eight entries here plus the two for 1001 make ten, one fewer than the eleven that the next
    // test sees refused.
    for (int i = 0; i < 8; ++i) filter += "Function " + std::to_string(60 + i) + "\r\n";
    WriteFilter(filter + "Function 1001 CD CDlI2\r\nFunction 1001 RD\r\n");
    OpenTraced();
    Hllapi(1001, "abcdef", 6);
    Hllapi(1003, "abcdef", 6);
    Hllapi(60, "abcdef", 6);
    const auto pairs = Pairs(Trace());
    // Six pairs from start-up, then one for each of the three requests, so the indexes 6 to 8
    // below are those requests.
    ASSERT_EQ(pairs.size(), 6u + 3u);
    EXPECT_EQ(pairs[6].call.h.FuncNo, 1001);
    EXPECT_EQ(pairs[6].call.data, "ab");
    // No entry: the default option word, no data.
    EXPECT_EQ(pairs[7].call.h.FuncNo, 1003);
    EXPECT_EQ(pairs[7].call.h.DataLen, 0);
    // 60 does have an entry, but one without CD, so its call is recorded with no data.
    EXPECT_EQ(pairs[8].call.h.FuncNo, 60);
    EXPECT_EQ(pairs[8].call.h.DataLen, 0);
}

TEST_F(TraceSession, ElevenSpecialFunctionsKeepCallTracingOff) {
    std::string filter;
    for (int i = 0; i < 11; ++i) filter += "Function " + std::to_string(60 + i) + " CD\r\n";
    WriteFilter(filter);
    sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
    env_.SetCommValue("Trace", "ON");
    // The refused filter does not fail the open. The file still gets its header and the library's
    // own two records; just the driver's call records are missing.
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    Hllapi(60, "abc", 3);
    char text[40];
    COMM_TraceConfigError(text, sizeof text);
    EXPECT_STREQ(text, "Too many special functions");
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_TRUE(f.Hllapi().empty());
    EXPECT_EQ(f.Api().size(), 2u);
}

// ------------------------------------------------ periods and the use count

TEST_F(TraceSession, UnopenableFileDoesNotTakeTheCountBelowZero) {
    env_.SetCommValue("TraceDir", env_.Path("missing/trace.out"));
    // The open itself succeeds although the trace file cannot be created; g_hTrace stays 0 to show
    // that no tracing runs.
    OpenTraced();
    EXPECT_EQ(g_hTrace, 0u);
    EXPECT_EQ(TEZ_Trace(1), TEZ_ERR_FILE_OPEN);

    env_.SetCommValue("TraceDir", TracePath());
    WriteFilter("Buffer\r\n");
    ASSERT_EQ(TEZ_Trace(1), TEZ_OK);
    Hllapi(1, "A", 1);
    // This pair proves the count. Had the failed starts left it at -1, this start would only bring
    // it to 0 and the request would go unrecorded.
    ASSERT_EQ(Pairs(Trace()).size(), 1u);
    ASSERT_EQ(TEZ_Trace(2), TEZ_OK);

    // A period with a bad filter: the driver's count is back at 0.
    WriteFilter("Bogus\r\n");
    // With a bad filter the library still traces its own calls, hence the comment record below,
    // but the driver records nothing, so the file keeps its single pair.
    ASSERT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    Hllapi(1, "A", 1);
    TEZ_TraceComment("after");
    ASSERT_EQ(TEZ_Trace(2), TEZ_OK);

    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(Pairs(f).size(), 1u);
    std::vector<std::string> api;
    for (const auto& r : f.Api())
        api.push_back(std::to_string(r.h.FuncNo) + ":" + r.data.substr(0, 5));
    // Two periods in one file: marker, open text and end marker for the first, then the same again
    // with the comment in between. Data is cut to five characters to keep the list short.
    EXPECT_EQ(api, (std::vector<std::string>{"57:*****", "3:Curre", "57:*****", "57:*****",
                                             "3:Curre", "85:after", "57:*****"}));
}

// The handle given to COMM_TraceInit takes only the header block; the
// records go to the library's trace file.  An invalid handle leaves call
// tracing as it was.
TEST_F(TraceSession, TraceInitHandleTakesOnlyTheHeaderBlock) {
    WriteFilter("DataLimit 100\r\n");
    OpenTraced();
    const std::string cfg = env_.Path("TEZTRACE.CFG");
    const uint32_t other =
        PlatFileOpen(env_.Path("other.out").c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                     PLAT_FILE_SHARE_READ, PLAT_CREATE_ALWAYS, 0);
    ASSERT_NE(other, PLAT_INVALID_FILE);
    EXPECT_EQ(COMM_TraceInit(PlatProcessId(), cfg.c_str(), other, 1), 0);
    // Closed before the next request, so its records can only go to the library's trace file.
    PlatFileClose(other);
    const size_t before = Pairs(Trace()).size();
    Hllapi(1, "A", 1);
    EXPECT_EQ(Pairs(Trace()).size(), before + 1);
    const TraceFile header = TraceFile::Read(env_.Path("other.out"));
    // The size of the header block alone, so no record went here; DataLimit 100 shows that the
    // block was built from the filter file.
    ASSERT_EQ(header.bytes.size(), 160u);
    EXPECT_EQ(header.header.DataLimit, 100);
    EXPECT_EQ(PlatBeepCount(), 2u);

    // Two starts, two ends: call tracing is off again.
    EXPECT_EQ(COMM_TraceEnd(), 0);
    EXPECT_EQ(COMM_TraceEnd(), 0);
    EXPECT_EQ(COMM_TraceInit(PlatProcessId(), cfg.c_str(), PLAT_INVALID_FILE, 1), -1);
    EXPECT_EQ(PlatBeepCount(), 2u);
    Hllapi(1, "A", 1);
    EXPECT_EQ(Pairs(Trace()).size(), before + 1);
}

TEST_F(TraceSession, RecordsInterleaveInCallOrder) {
    WriteFilter("Buffer\r\n");
    OpenTraced();
    TEZ_TraceComment("before");
    Hllapi(1, "A", 1);
    TEZ_TraceComment("after");
    const TraceFile f = Trace();
    const size_t n = f.records.size();
    // Guards the n - 4 below, which would wrap round on a shorter list.
    ASSERT_GE(n, 4u);
    EXPECT_EQ(f.records[n - 4].data, "before");
    EXPECT_TRUE(f.records[n - 3].IsCall());
    EXPECT_TRUE(f.records[n - 2].IsReturn());
    EXPECT_EQ(f.records[n - 1].data, "after");
}

// The gate's record carries the session's letter, the allocation's own a
// blank; the connect the gate makes follows it.
TEST_F(TraceSession, SessionRecordsCarryTheSessionLetter) {
    WriteFilter("Buffer\r\n");
    OpenTraced();
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "B"), TEZ_OK);
    // Counted after the allocation, so records[before] is the first record that the gate causes.
    const size_t before = Trace().records.size();
    SessionRecord* record = nullptr;
    ASSERT_EQ(GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_PsGetCursor), TEZ_OK);
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    std::vector<TraceRecord> allocations;
    for (const auto& r : f.Api())
        if (r.h.FuncNo == TEZFN_TEZ_SessionAllocate) allocations.push_back(r);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].h.Tag, ' ');
    // Requires at least three new records: the gate's own, then the connect's call and return.
    ASSERT_GT(f.records.size(), before + 2);
    const TraceRecord& gate = f.records[before];
    EXPECT_TRUE(gate.IsApi(TEZFN_TEZ_PsGetCursor));
    EXPECT_EQ(gate.h.Tag, 'B');
    EXPECT_EQ(gate.h.DataLen, 0);
    EXPECT_TRUE(f.records[before + 1].IsCall());
    EXPECT_EQ(f.records[before + 1].h.FuncNo, 1);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

TEST_F(TraceSession, CloseEndsTheFileWithoutAnEndRecord) {
    WriteFilter("Buffer\r\n");
    OpenTraced();
    ASSERT_EQ(TEZ_Close(0), TEZ_OK);
    EXPECT_EQ(g_hTrace, 0u);
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    const size_t n = f.records.size();
    ASSERT_GE(n, 3u);
    // The close leaves three records at the end: its own (4), then the call and return of a last
    // function 21. Ending with TEZ_Trace(2) instead does add a closing 57 record.
    EXPECT_TRUE(f.records[n - 3].IsApi(4));
    EXPECT_EQ(f.records[n - 2].h.FuncNo, 21);
    EXPECT_TRUE(f.records[n - 1].IsReturn());
    for (const auto& r : f.Api()) EXPECT_NE(r.data, TRACE_MARKER_END);

    // Opening again starts a new period in the same file, without a header.
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    const TraceFile again = Trace();
    ASSERT_TRUE(again.wellFormed);
    EXPECT_EQ(again.bytes.substr(0, f.bytes.size()), f.bytes);
    // n records were there before, so index n is the first of the new period. at() throws if it is
    // missing, where [] would read past the end.
    EXPECT_TRUE(again.records.at(n).IsApi(57));
    EXPECT_EQ(again.records.at(n).data, TRACE_MARKER_ON);
}

}  // namespace
}  // namespace teztest
