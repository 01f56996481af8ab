// TEZ_Xlate_Trace, through libteztrc32.so: golden reports, byte for byte.
#include <functional>

#include "trace_support.h"

namespace {

using teztest::BoxCapture;
using teztest::kPreamble;
using teztest::kStars;
using teztest::TempDir;
using teztest::TraceWriter;

// "NAME(n) " headings of API records, for the cases below.
std::string Heading(const std::string& paddedNameAndNumber, const std::string& time,
                    const std::string& flc) {
    // The caller pads the name to its 23 characters and adds the number, and passes times already
    // in their field of 8, because the point of these tests is the exact layout. No line end is
    // added: a session, a data block or an empty line may follow.
    return kStars + "\n" + paddedNameAndNumber + " Time=" + time + " FLC:" + flc;
}

// Fixture that gives each test its own trace path, report path and message box capture. Tests of
// good traces go through Translate; tests of failures call TEZ_Xlate_Trace themselves, since
// Translate expects success and no box.
class XlateTest : public ::testing::Test {
protected:
    // Translates the trace and returns the report without its dated line.
    std::string Translate(const TraceWriter& writer, uint32_t flags = 0) {
        // Saving replaces the trace of an earlier call, so one test can translate several traces
        // in turn. The checks are EXPECT and not ASSERT because gtest's ASSERT macros can only be
        // used in functions that return void.
        writer.Save(trace_);
        EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report_.c_str(), flags), TEZTRC_OK);
        EXPECT_TRUE(boxes_.Boxes().empty());
        return teztest::Body(teztest::ReadAll(report_));
    }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in the order of declaration. It is also destroyed last, when the capture has
    // already been taken off.
    TempDir dir_;
    std::string trace_ = dir_.File("teztrce.out");
    std::string report_ = dir_.File("report.txt");
    // Registered for the whole life of the test, so a box from any translation in it is collected
    // here.
    BoxCapture boxes_;
};

// ------------------------------------------------------------ the heading

TEST_F(XlateTest, FirstLineIsTheTraceFileCreationTime) {
    TraceWriter().Save(trace_);
    ASSERT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report_.c_str(), 0), TEZTRC_OK);
    PlatFileInfo info{};
    // The creation time differs from run to run, so the expected line is built from what the
    // platform reports for the file instead of being a fixed text.
    ASSERT_EQ(PlatFileStat(trace_.c_str(), &info), 0u);
    const PlatTime& t = info.creation;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Month counts from 1 and the day of the week from 0, hence the - 1 for one table only. Hour
    // 13 becomes 1, while 0 and 12 are left alone.
    char line[80];
    std::snprintf(line, sizeof line, "Trace Output dated: %s %s %02d, %d at %2d:%2d:%2d\n",
                  kDays[t.dayOfWeek], kMonths[t.month - 1], t.day, t.year,
                  t.hour > 12 ? t.hour - 12 : t.hour, t.minute, t.second);
    const std::string report = teztest::ReadAll(report_);
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), line);
}

TEST_F(XlateTest, HeaderOnlyTraceGivesTheHeadingAlone) {
    EXPECT_EQ(Translate(TraceWriter()), kPreamble);
}

TEST_F(XlateTest, HeaderOnlyTraceWithSummariesGivesTheirHeadings) {
    // Both headings appear even when nothing was counted, and the report ends in a blank without a
    // line end.
    EXPECT_EQ(Translate(TraceWriter(), TEZTRC_SUMMARY),
              kPreamble + "\n SUMMARY of called routines \n\n SUMMARY of Commmunication routines ");
}

TEST_F(XlateTest, ReportReplacesAnOlderLongerFile) {
    // The 10000 bytes are far more than the new report needs, so a report written over the old
    // file without cutting it would end in a tail of Z.
    teztest::WriteAll(report_, std::string(10000, 'Z'));
    const std::string body = Translate(TraceWriter().Api(4, 1));
    EXPECT_EQ(body,
              kPreamble + Heading("TEZ_Close              (4) ", "   0.001", "   0.001") + "\n\n");
}

TEST_F(XlateTest, EachTranslationStartsAfresh) {
    TraceWriter writer;
    // The trace leaves something behind in each kind of state: a last API time, a finished run of
    // two and counts for both summaries. If any of it lived on into the second call, the times,
    // the count line or the summaries would differ.
    writer.Api(17, 1000).Call(4, 0, 0).Api(17, 2000).Api(5, 3000);
    const std::string first = Translate(writer, TEZTRC_SUMMARY | TEZTRC_COLLAPSE);
    EXPECT_EQ(Translate(writer, TEZTRC_SUMMARY | TEZTRC_COLLAPSE), first);
}

TEST_F(XlateTest, FlagBitsOtherThanSummaryAndCollapseAreIgnored) {
    TraceWriter writer;
    writer.Api(17, 1000).Api(17, 2000);
    // The value has all bits set but the lowest two. The two equal API records in a row would be
    // collapsed if one of the other bits were taken for that flag.
    EXPECT_EQ(Translate(writer, 0xFFFFFFFCu), Translate(writer, 0));
}

// -------------------------------------------------------- API record headings

struct ApiCase {
    // Also becomes the last part of the gtest name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    uint16_t number;
    uint32_t ticks;
    char tag;
    // A std::string and not a C string, because some data hold a zero byte; such cases pass the
    // length along with the literal.
    std::string data;
    std::string expected;  // after the preamble
};

// gtest finds this by argument lookup and uses it to describe the parameter of a failed test;
// without it the object would be printed as raw bytes.
void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter from WithParamInterface because XlateTest is already a gtest Test;
// TestWithParam would bring in a second Test base.
class ApiHeading : public XlateTest, public ::testing::WithParamInterface<ApiCase> {};

TEST_P(ApiHeading, IsWrittenAsGiven) {
    const ApiCase& c = GetParam();
    EXPECT_EQ(Translate(TraceWriter().Api(c.number, c.ticks, c.tag, c.data)),
              kPreamble + c.expected);
}

// Ticks are milliseconds: 1234 shows as 1.234, and 4294967295 outgrows the field of 8 instead of
// being cut. A blank tag means no session. Names are cut or padded to 23 characters, but the
// unknown numbers 0 and 91 use their own text without a blank after the bracket. Data of number 3
// starts on a new line and is copied as it is, zero byte included, with no end mark; other data
// show zero as 0xFA. The literals are split after \xFA because a following b would be read as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Records, ApiHeading,
    ::testing::Values(
        ApiCase{"NamedWithoutSession", 5, 1234, ' ', "",
                Heading("TEZ_SessionAllocate    (5) ", "   1.234", "   1.234") + "\n\n"},
        ApiCase{"WithSession", 8, 65, 'A', "",
                Heading("TEZ_PsGetCursor        (8) ", "   0.065", "   0.065") + " Session:A\n\n"},
        ApiCase{"NumberZero", 0, 7, ' ', "",
                Heading("Unknown tez function (0)", "   0.007", "   0.007") + "\n\n"},
        ApiCase{"AboveNinety", 91, 12345678, 'B', "",
                Heading("Unknown tez function (91)", "12345.678", "12345.678") + " Session:B\n\n"},
        ApiCase{"NameCutToItsField", 62, 0, ' ', "",
                Heading("TEZ_SoftwareDistributio(62) ", "   0.000", "   0.000") + "\n\n"},
        ApiCase{"LargestTickCount", 4, 4294967295u, ' ', "",
                Heading("TEZ_Close              (4) ", "4294967.295", "4294967.295") + "\n\n"},
        ApiCase{"DiagnosticsTextAsItIs", 3, 10, ' ', std::string("PCM build\r\nline\0two\n", 20),
                Heading("TEZ_Open               (3) ", "   0.010", "   0.010") + "\n   Data\x10\n" +
                    std::string("PCM build\r\nline\0two\n", 20)},
        ApiCase{"CommentAsDataBlock", 85, 2000, ' ', std::string("a\0b", 3),
                Heading("TEZ_TraceComment       (85) ", "   2.000", "   2.000") + "\n   Data\x10"
                                                                                  "a\xFA"
                                                                                  "b\x11\n"},
        ApiCase{"TraceOnMarker", 57, 1, ' ', TRACE_MARKER_ON,
                Heading("TEZ_Trace              (57) ", "   0.001", "   0.001") +
                    "\n   Data\x10***** TRACE ON *****\x11\n"},
        ApiCase{"ConfirmTextWithSession", 49, 999, 'C', "Yes",
                Heading("TEZ_Confirm            (49) ", "   0.999", "   0.999") +
                    " Session:C\n   Data\x10Yes\x11\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(XlateTest, FlcIsTheTimeSinceThePreviousApiRecordModulo32Bits) {
    TraceWriter writer;
    // 500 - 4294967000 modulo 2^32 is 296 + 500 = 796, shown as 0.796. The HLLAPI record between
    // the two has tick 0 and must not take part, or the difference would be 0.500.
    writer.Api(8, 4294967000u, 'A').Call(7, 0, 0).Api(9, 500, 'A');
    EXPECT_EQ(Translate(writer),
              kPreamble + Heading("TEZ_PsGetCursor        (8) ", "4294967.000", "4294967.000") +
                  " Session:A\n\n   Call   Query Cursor(7)  Len=0  Ps Pos=0 \n" +
                  Heading("TEZ_PsSetCursor        (9) ", "   0.500", "   0.796") +
                  " Session:A\n\n");
}

// Two tracing periods under the one header of the first.  The call of Send
// Key asks for data but carries none, so its return follows at once; the
// second period's call of Copy PS To Str carries data the header's options
// do not show, and its return data the header did not foresee.
TEST_F(XlateTest, TracingPeriodsFollowOneAnotherUnderOneHeader) {
    const std::string diagnostics = "TEZcom32 PCM\r\n";
    // The length of 18 is given because the zero byte would otherwise end the text: 8 characters,
    // CR LF, 4, the zero and 3.
    const std::string comment("line one\r\nline\0two", 18);
    TraceWriter writer;
    // FuncOptions is indexed by function number. These two words replace the defaults, so Send Key
    // shows no position on its call and no length on its return, and Copy PS To Str shows no
    // length on its call.
    writer.Header().FuncOptions[3] = TRACE_OPT_CD | TRACE_OPT_DCDL;
    writer.Header().FuncOptions[8] = TRACE_OPT_RD | TRACE_OPT_DRDL;
    writer.Api(57, 1000, ' ', TRACE_MARKER_ON).Api(3, 1001, ' ', diagnostics);
    writer.Api(85, 1500, ' ', comment).Api(16, 2000, 'A').Call(3, 2, 0).Return(3, 2, 0);
    writer.Api(57, 2100, ' ', TRACE_MARKER_END);
    // The tick count runs on between the periods, so this record's FLC is 9.000 - 2.100 = 6.900:
    // the time since the last record of the first period, not a fresh start.
    writer.Api(57, 9000, ' ', TRACE_MARKER_ON).Api(3, 9001, ' ', diagnostics);
    // The call's xyz must still be read past although it is not shown, or the return record would
    // be looked for in the middle of it.
    writer.Api(21, 9500, 'B').Call(8, 3, 1, "xyz").Return(8, 3, 0, "ABC");
    writer.Api(57, 9600, ' ', TRACE_MARKER_END);

    const std::string on = "\n   Data\x10***** TRACE ON *****\x11\n";
    const std::string end = "\n   Data\x10***** TRACE END*****\x11\n";
    const std::string diagnosticsData = "\n   Data\x10\n" + diagnostics;
    EXPECT_EQ(Translate(writer),
              kPreamble + Heading("TEZ_Trace              (57) ", "   1.000", "   1.000") + on +
                  Heading("TEZ_Open               (3) ", "   1.001", "   0.001") + diagnosticsData +
                  Heading("TEZ_TraceComment       (85) ", "   1.500", "   0.499") +
                  "\n   Data\x10line one\r\nline\xFAtwo\x11\n" +
                  Heading("TEZ_PsSendKey          (16) ", "   2.000", "   0.500") +
                  " Session:A\n\n"
                  "   Call   Send Key(3)  Len=2 \n"
                  "   Return Send Key(3)  Ret Code=0 \n\n" +
                  Heading("TEZ_Trace              (57) ", "   2.100", "   0.100") + end +
                  Heading("TEZ_Trace              (57) ", "   9.000", "   6.900") + on +
                  Heading("TEZ_Open               (3) ", "   9.001", "   0.001") + diagnosticsData +
                  Heading("TEZ_PsGetData          (21) ", "   9.500", "   0.499") +
                  " Session:B\n\n"
                  "   Call   Copy PS To Str(8) \n"
                  "   Return Copy PS To Str(8)  Len=3  Ret Code=0 \n   Data\x10"
                  "ABC\x11\n\n" +
                  Heading("TEZ_Trace              (57) ", "   9.600", "   0.100") + end);
}

// ------------------------------------------------------------- HLLAPI lines

struct HllapiCase {
    const char* name;
    // A function and not a finished trace, because a case may have to set header options, special
    // entries or the time stamp mode before it adds its records.
    std::function<void(TraceWriter&)> build;
    std::string expected;  // after the preamble
};

void PrintTo(const HllapiCase& c, std::ostream* os) { *os << c.name; }

class HllapiLine : public XlateTest, public ::testing::WithParamInterface<HllapiCase> {};

TEST_P(HllapiLine, IsWrittenAsGiven) {
    TraceWriter writer;
    GetParam().build(writer);
    EXPECT_EQ(Translate(writer), kPreamble + GetParam().expected);
}

// For records that Call and Return of the writer cannot make: other record types and tags other
// than C and R. The data length is 0, so no data may follow.
TraceRecordHeader Hll(uint16_t recType, uint16_t n, uint16_t length, int16_t pos, uint32_t ticks,
                      char tag) {
    return {recType, n, length, pos, 0, ticks, tag};
}

// In the option word, DCDL shows the length and DPSPOS the position on calls, DRDL the length on
// returns, and CD and RD the data of calls and returns. The return code has no bit and appears
// even with an option word of 0. The default word 7 thus gives length and position on calls and
// the length on returns, but no data.
INSTANTIATE_TEST_SUITE_P(
    Records, HllapiLine,
    ::testing::Values(
        HllapiCase{"DefaultCall", [](TraceWriter& w) { w.Call(1, 4, 0); },
                   "   Call   Connect PS(1)  Len=4  Ps Pos=0 \n"},
        HllapiCase{"DefaultReturn", [](TraceWriter& w) { w.Return(1, 4, 0); },
                   "   Return Connect PS(1)  Len=4  Ret Code=0 \n\n"},
        HllapiCase{"NoOptionsDataPassedOver",
                   [](TraceWriter& w) {
                       // With no option set, the data are not shown but still have to be skipped:
                       // the return line proves that reading went on at the right byte.
                       w.Header().FuncOptions[3] = 0;
                       w.Call(3, 2, -1, "@E").Return(3, 2, 0, "@E");
                   },
                   "   Call   Send Key(3) \n   Return Send Key(3)  Ret Code=0 \n\n"},
        HllapiCase{"CallData",
                   [](TraceWriter& w) {
                       // Setting the whole word drops the position that the default would show, so
                       // the expected line stops after the length.
                       w.Header().FuncOptions[3] = TRACE_OPT_CD | TRACE_OPT_DCDL;
                       w.Call(3, 2, 0, "@E");
                   },
                   "   Call   Send Key(3)  Len=2 \n   Data\x10@E\x11\n"},
        HllapiCase{"CallDataAskedForButNoneLogged",
                   [](TraceWriter& w) {
                       // The record's data length of 0 decides here: the option alone must not
                       // start an empty data block, though Len=2 is still shown from the record's
                       // length field.
                       w.Header().FuncOptions[3] = TRACE_OPT_CD | TRACE_OPT_DCDL | TRACE_OPT_DPSPOS;
                       w.Call(3, 2, 5);
                   },
                   "   Call   Send Key(3)  Len=2  Ps Pos=5 \n"},
        HllapiCase{"ReturnData",
                   [](TraceWriter& w) {
                       w.Header().FuncOptions[8] = TRACE_OPT_RD | TRACE_OPT_DRDL;
                       w.Return(8, 5, 0, "HELLO");
                   },
                   "   Return Copy PS To Str(8)  Len=5  Ret Code=0 \n   Data\x10HELLO\x11\n\n"},
        HllapiCase{"ReturnDataNotAskedForIsPassedOver",
                   [](TraceWriter& w) {
                       // CD concerns calls, so it must not bring out the data of a return. The
                       // call added after it shows that the five bytes were skipped exactly.
                       w.Header().FuncOptions[8] = TRACE_OPT_DRDL | TRACE_OPT_CD;
                       w.Return(8, 5, 0, "HELLO").Call(1, 4, 0);
                   },
                   "   Return Copy PS To Str(8)  Len=5  Ret Code=0 \n\n"
                   "   Call   Connect PS(1)  Len=4  Ps Pos=0 \n"},
        HllapiCase{"UnknownDirection",
                   [](TraceWriter& w) { w.Record(Hll(0, 4, 3, -2, 0, 'X'), ""); },
                   "Unknown Wait(4)  Len=3  Ps Pos / Ret Code=-2\n\n"},
        HllapiCase{"AnyRecTypeButOneIsHllapi",
                   [](TraceWriter& w) { w.Record(Hll(7, 1, 4, 0, 0, 'C'), ""); },
                   "   Call   Connect PS(1)  Len=4  Ps Pos=0 \n"},
        HllapiCase{"UnknownNumberWithoutSpecialEntryUsesDefaults",
                   [](TraceWriter& w) { w.Call(999, 1, 1920, "xy").Return(999, 1, 0, "xy"); },
                   "   Call   Unknown Function(999)  Len=1  Ps Pos=1920 \n"
                   "   Return Unknown Function(999)  Len=1  Ret Code=0 \n\n"},
        HllapiCase{"SpecialEntriesUpToTheirCount",
                   [](TraceWriter& w) {
                       // The count covers the first two entries. The third also names a function
                       // used here, 1001, but lies beyond the count, so 1001 falls back to the
                       // defaults: length shown, data not. The entry for 213 asks for data alone,
                       // so its line has no length.
                       w.Header().SpecialCount = 2;
                       w.Header().Special[0] = {1002, TRACE_OPT_DCDL};
                       w.Header().Special[1] = {213, TRACE_OPT_RD};
                       w.Header().Special[2] = {1001, TRACE_OPT_RD};
                       w.Return(213, 2, 0, "ab").Return(1001, 2, 0, "ab");
                   },
                   "   Return Set Session Unique Parameters(213)  Ret Code=0 \n"
                   "   Data\x10"
                   "ab\x11\n\n"
                   "   Return Show Session(1001)  Len=2  Ret Code=0 \n\n"},
        HllapiCase{"FirstMatchingSpecialEntryWins",
                   [](TraceWriter& w) {
                       // If the second entry won or the two were combined, the position 3 would
                       // appear; with the first one neither length nor position does.
                       w.Header().SpecialCount = 2;
                       w.Header().Special[0] = {1002, 0};
                       w.Header().Special[1] = {1002, TRACE_OPT_DPSPOS};
                       w.Call(1002, 2, 3);
                   },
                   "   Call   Get Session HWND(1002) \n"},
        HllapiCase{"NegativeSpecialCountMeansNone",
                   [](TraceWriter& w) {
                       // The entry would hide length and position if it were used. Both appear, so
                       // a count below zero leaves the defaults in force.
                       w.Header().SpecialCount = -1;
                       w.Header().Special[0] = {1002, 0};
                       w.Call(1002, 2, 3);
                   },
                   "   Call   Get Session HWND(1002)  Len=2  Ps Pos=3 \n"},
        HllapiCase{"QueryCursorReturn", [](TraceWriter& w) { w.Return(7, 0, 0); },
                   "   Return Query Cursor(7)  Len=0  Ret Code=0 \n\n"},
        HllapiCase{"NameWithTrailingBlank", [](TraceWriter& w) { w.Call(16, 0, 0); },
                   "   Call   WS Mgmt (Rab) (16)  Len=0  Ps Pos=0 \n"},
        HllapiCase{"UnsignedLengthSignedPosition", [](TraceWriter& w) { w.Call(1, 65535, -32768); },
                   "   Call   Connect PS(1)  Len=65535  Ps Pos=-32768 \n"},
        HllapiCase{"NegativeReturnCode", [](TraceWriter& w) { w.Return(2, 0, -1); },
                   "   Return Disconnect PS(2)  Len=0  Ret Code=-1 \n\n"},
        HllapiCase{"TimeOnCallRecords",
                   [](TraceWriter& w) {
                       // One record of each direction under the same setting: the return at 1600
                       // stays without a time, but the one with the unknown tag gets its time.
                       w.Header().TimeStamp = TRACE_TIME_CALL;
                       w.Call(1, 4, 0, "", 1500).Return(1, 4, 0, "", 1600);
                       w.Record(Hll(0, 1, 0, 0, 1700, '?'), "");
                   },
                   "   Call   Connect PS(1)  Time=   1.500  Len=4  Ps Pos=0 \n"
                   "   Return Connect PS(1)  Len=4  Ret Code=0 \n\n"
                   "Unknown Connect PS(1)  Time=   1.700  Len=0  Ps Pos / Ret Code=0\n\n"},
        HllapiCase{"TimeOnReturnRecords",
                   [](TraceWriter& w) {
                       // The counterpart of the case before: now the call goes without a time. A
                       // record of unknown direction shows it in both modes, and none when the
                       // header asks for no time stamps.
                       w.Header().TimeStamp = TRACE_TIME_RETURN;
                       w.Call(1, 4, 0, "", 1500).Return(1, 4, 0, "", 1600);
                       w.Record(Hll(0, 1, 0, 0, 1700, '?'), "");
                   },
                   "   Call   Connect PS(1)  Len=4  Ps Pos=0 \n"
                   "   Return Connect PS(1)  Time=   1.600  Len=4  Ret Code=0 \n\n"
                   "Unknown Connect PS(1)  Time=   1.700  Len=0  Ps Pos / Ret Code=0\n\n"},
        HllapiCase{"NoTimeWithoutTimeStamp",
                   [](TraceWriter& w) { w.Record(Hll(0, 1, 0, 0, 1700, '?'), ""); },
                   "Unknown Connect PS(1)  Len=0  Ps Pos / Ret Code=0\n\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// -------------------------------------------------------------- data blocks

// Data of the given length, with a zero byte that the report shows as 0xFA.
std::string Pattern(std::size_t length) {
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data += static_cast<char>('A' + i % 26);
    // A single byte stays A, so the case of length 1 has no zero. For longer data the zero sits at
    // index 1, which makes each shorter pattern from 2 bytes on a prefix of the longer ones.
    if (length > 1) data[1] = '\0';
    return data;
}

// Takes its argument by value, so the data written to the trace keep their zero bytes while the
// copy gets the report's mark.
std::string Shown(std::string data) {
    for (char& c : data) {
        if (c == '\0') c = '\xFA';
    }
    return data;
}

struct BlockCase {
    std::size_t length;
    std::string expected;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.length << " bytes"; }

// Each length is one case around a border of the layout; the data go in as the comment record 85,
// whose block is cut into lines.
class DataBlock : public XlateTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DataBlock, IsCutIntoLinesOf80) {
    const std::string data = Pattern(GetParam().length);
    EXPECT_EQ(Translate(TraceWriter().Api(85, 0, ' ', data)),
              kPreamble + Heading("TEZ_TraceComment       (85) ", "   0.000", "   0.000") +
                  GetParam().expected);
}

// The longest case. The others take their expected text out of it with substr, which works because
// the patterns share their beginning.
const std::string kShown = Shown(Pattern(161));

// The lead-in and its mark take 8 characters, so up to 72 bytes still fit on that line of 80. From
// 73 on the mark is 0x19 and the data start on the next line, cut every 80 bytes. The end mark
// 0x11 follows a last line that is not full: 73 and 161 have it, 80 and 160 do not.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DataBlock,
    ::testing::Values(BlockCase{1,
                                "\n   Data\x10"
                                "A\x11\n"},
                      BlockCase{72, "\n   Data\x10" + kShown.substr(0, 72) + "\x11\n"},
                      BlockCase{73, "\n   Data\x19\n" + kShown.substr(0, 73) + "\x11\n"},
                      BlockCase{80, "\n   Data\x19\n" + kShown.substr(0, 80) + "\n"},
                      BlockCase{160, "\n   Data\x19\n" + kShown.substr(0, 80) + "\n" +
                                         kShown.substr(80, 80) + "\n"},
                      BlockCase{161, "\n   Data\x19\n" + kShown.substr(0, 80) + "\n" +
                                         kShown.substr(80, 80) + "\n" + kShown.substr(160, 1) +
                                         "\x11\n"}),
    [](const auto& test) { return std::to_string(test.param.length) + "Bytes"; });

TEST_F(XlateTest, DataBeyond4000BytesIsPassedOverAndTheNextRecordRead) {
    std::string data;
    // Each stretch of 80 bytes has one letter, b for bytes 80 to 159 for instance, so a line that
    // is lost, doubled or shifted shows up in the comparison.
    for (int i = 0; i < 4100; ++i) data += static_cast<char>('a' + i / 80 % 26);
    TraceWriter writer;
    writer.Header().FuncOptions[8] = TRACE_OPT_DRDL;
    // Two ways of skipping: of the comment's 4100 bytes the last 100 are dropped after 4000 were
    // shown, and the return's 4001 bytes are skipped whole, since its options do not ask for data.
    writer.Api(85, 1, ' ', data).Return(8, 3, 0, std::string(4001, 'x')).Api(4, 2);
    std::string block = "\n   Data\x19\n";
    // 50 lines of 80 make the 4000 bytes. The last of them is full, so no end mark follows.
    for (std::size_t line = 0; line < 50; ++line) block += data.substr(line * 80, 80) + "\n";
    EXPECT_EQ(Translate(writer),
              kPreamble + Heading("TEZ_TraceComment       (85) ", "   0.001", "   0.001") + block +
                  "   Return Copy PS To Str(8)  Len=3  Ret Code=0 \n\n" +
                  Heading("TEZ_Close              (4) ", "   0.002", "   0.001") + "\n\n");
}

// A writer that dies with room taken ahead of its records leaves zero
// bytes up to the end of the file: they end the trace like its end does,
// also when they run beyond one input buffer.
TEST_F(XlateTest, ZeroRoomAfterTheRecordsEndsTheTrace) {
    TraceWriter writer;
    writer.Api(5, 1).Call(8, 3, 0).Return(8, 3, 0);
    const std::string plain = Translate(writer);
    // 15 bytes are exactly one record header, the smallest room that could pass for a record;
    // 600000 is the case that runs beyond one input buffer.
    for (const std::size_t room : {std::size_t{15}, std::size_t{4096}, std::size_t{600000}}) {
        // A copy for each size, since Raw appends to the writer and the rooms would otherwise add
        // up.
        TraceWriter ahead = writer;
        ahead.Raw(std::string(room, '\0'));
        EXPECT_EQ(Translate(ahead), plain) << room << " zero bytes";
    }
}

// A writer that died left its room, and the next program (before the
// writers started after the last record) appended after it, where the
// room ends: on a multiple of 4096.  The report reads on past the room.
TEST_F(XlateTest, DeadWritersRoomBeforeLaterRecordsIsPassedOver) {
    TraceWriter first;
    first.Api(5, 1).Call(8, 3, 0).Return(8, 3, 0);
    TraceWriter later;
    later.Api(85, 2, ' ', "later").Call(8, 3, 0).Return(8, 3, 0).Api(4, 3);
    TraceWriter joined = first;
    // The file header is 160 bytes long; cutting it off leaves just the records, as a program that
    // appends to an existing trace would add them.
    joined.Raw(later.Bytes().substr(160));
    // The same records without any room serve as the expected report, so padding must change
    // nothing, the FLC of the first later record included.
    const std::string expected = Translate(joined);
    for (const std::size_t windows : {std::size_t{1}, std::size_t{3}}) {
        TraceWriter padded = first;
        // The size of the first trace counts its header, so the later records start at a multiple
        // of 4096 in the file. The first trace has 160 + 3 * 15 = 205 bytes, so one window needs
        // 3891 zero bytes and three need 12083.
        padded.Raw(std::string(windows * 4096 - first.Bytes().size(), '\0'));
        padded.Raw(later.Bytes().substr(160));
        EXPECT_EQ(Translate(padded), expected) << windows;
    }
}

// Zero bytes with a record after them are no room but records, as before.
TEST_F(XlateTest, ZeroHeaderBeforeARecordIsReadAsARecord) {
    TraceWriter writer;
    // The zeros end at offset 175, which is no multiple of 4096, so the rule for passing over room
    // does not apply.
    writer.Raw(std::string(15, '\0')).Api(4, 2);
    const std::string report = Translate(writer);
    // Searched for and not compared as a whole: what matters is that a record with number 0 shows
    // up and that the record behind it is still found.
    EXPECT_NE(report.find("(0)"), std::string::npos) << report;
    EXPECT_NE(report.find(Heading("TEZ_Close              (4) ", "   0.002", "   0.002")),
              std::string::npos)
        << report;
}

// ------------------------------------------------------- Copy OIA return dumps

// Copy OIA data whose byte i has the value i.
std::string OiaData(std::size_t length) {
    std::string data;
    // The value of a byte tells its position, so the first hex number of a dump line shows where
    // in the data that dump began.
    for (std::size_t i = 0; i < length; ++i) data += static_cast<char>(i);
    return data;
}

// These lines, up to kDump4, cover bytes 0 to 79 of OiaData, the whole status line image. The
// first two have dots for text because their values lie below a blank.
const std::string kDump0 =
    ":00:  00 01 02 03 04 05 06 07-08 09 0a 0b 0c 0d 0e 0f   ................\n";
const std::string kDump1 =
    ":10:  10 11 12 13 14 15 16 17-18 19 1a 1b 1c 1d 1e 1f   ................\n";
const std::string kDump2 =
    ":20:  20 21 22 23 24 25 26 27-28 29 2a 2b 2c 2d 2e 2f    !\"#$%&'()*+,-./\n";
const std::string kDump3 =
    ":30:  30 31 32 33 34 35 36 37-38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\n";
const std::string kDump4 =
    ":40:  40 41 42 43 44 45 46 47-48 49 4a 4b 4c 4d 4e 4f   @ABCDEFGHIJKLMNO\n";
const std::string kImageHead = "\n   OIA Data area (Status line Image)\n";
const std::string kGroupHead = "\n   OIA Group Indicators HEX Dump\n";

class CopyOia : public XlateTest {
protected:
    std::string ReturnOf(const std::string& data) {
        TraceWriter writer;
        // RD and DRDL without CD: the call carries the same data, but they are passed over and its
        // line stays bare. The record's length is fixed at 104 whatever the size of the data, so
        // the dumps must go by the data length.
        writer.Header().FuncOptions[13] = TRACE_OPT_RD | TRACE_OPT_DRDL;
        writer.Call(13, 104, 0, data).Return(13, 104, 0, data);
        return Translate(writer);
    }
    // Ends in the blank before the line end, because the data block that follows starts with its
    // own line end.
    const std::string lines_ =
        "   Call   Copy OIA(13) \n   Return Copy OIA(13)  Len=104  Ret Code=0 ";
};

// Checks the literals above and not the report: a blank lost while editing them shows up here and
// not as a puzzling difference in a whole report.
TEST_F(CopyOia, DumpLinesAre73Bytes) {
    for (const auto* line : {&kDump0, &kDump1, &kDump2, &kDump3, &kDump4}) {
        EXPECT_EQ(line->size(), 73u);
    }
}

TEST_F(CopyOia, ReturnShowsTheStatusLineAndGroupIndicatorDumps) {
    const std::string data = OiaData(104);
    // The group dump starts at byte 81 (0x51) and takes the remaining 23 bytes, 16 and 7. Byte 80
    // (0x50) lies between the two areas and is seen in the data block only. Seven bytes fill 26
    // characters, so 30 blanks lead to the text after 56, and 9 more fill the text to 16.
    const std::string group =
        ":00:  51 52 53 54 55 56 57 58-59 5a 5b 5c 5d 5e 5f 60   QRSTUVWXYZ[\\]^_`\n"
        ":10:  61 62 63 64 65 66 67" +
        std::string(30, ' ') + "abcdefg" + std::string(9, ' ') + "\n";
    EXPECT_EQ(ReturnOf(data), kPreamble + lines_ + "\n   Data\x19\n" + Shown(data.substr(0, 80)) +
                                  "\n" + data.substr(80) + "\x11\n" + "\n" + kImageHead + kDump0 +
                                  kDump1 + kDump2 + kDump3 + kDump4 + kGroupHead + group);
}

TEST_F(CopyOia, ShortDataEndsTheImageDumpEarlyAndLeavesNoGroupDump) {
    const std::string data = OiaData(40);
    // Bytes 32 to 39: after the eighth there is no dash, since no ninth follows. The hex ends
    // after 29 characters, so 27 blanks lead to the text. With nothing at byte 81 or beyond, the
    // group heading stands alone.
    const std::string last = ":20:  20 21 22 23 24 25 26 27" + std::string(27, ' ') + " !\"#$%&'" +
                             std::string(8, ' ') + "\n";
    EXPECT_EQ(ReturnOf(data), kPreamble + lines_ + "\n   Data\x10" + Shown(data) + "\x11\n" + "\n" +
                                  kImageHead + kDump0 + kDump1 + last + kGroupHead);
}

TEST_F(CopyOia, GroupDumpOfNineBytesHasTheMark) {
    const std::string data = OiaData(90);
    // Bytes 81 to 89. The dash comes with the ninth byte, and 24 blanks follow it because the hex
    // ends after 32 characters.
    const std::string group = ":00:  51 52 53 54 55 56 57 58-59" + std::string(24, ' ') +
                              "QRSTUVWXY" + std::string(7, ' ') + "\n";
    EXPECT_EQ(ReturnOf(data), kPreamble + lines_ + "\n   Data\x19\n" + Shown(data.substr(0, 80)) +
                                  "\n" + data.substr(80) + "\x11\n" + "\n" + kImageHead + kDump0 +
                                  kDump1 + kDump2 + kDump3 + kDump4 + kGroupHead + group);
}

TEST_F(CopyOia, ReturnWithoutDataHasNoDump) {
    TraceWriter writer;
    // Data are asked for but the record has none. The function number alone must not bring out the
    // dump headings, nor the block before them.
    writer.Header().FuncOptions[13] = TRACE_OPT_RD;
    writer.Return(13, 104, 9);
    EXPECT_EQ(Translate(writer), kPreamble + "   Return Copy OIA(13)  Ret Code=9 \n\n");
}

// ----------------------------------------------------------------- collapsing

// Three TEZ_PsWait calls at 1.000, 1.500 and 2.500 s, then TEZ_Close at
// 2.600 s; the HLLAPI lines of the third call are shorter than the others.
TraceWriter WaitRun(bool withClose) {
    TraceWriter writer;
    writer.Api(17, 1000, 'A').Call(4, 12345, 0).Return(4, 12345, 0);
    writer.Api(17, 1500, 'A').Call(4, 12345, 0).Return(4, 12345, 0);
    // The step of 1.000 differs from the 0.500 before it, so the elapsed time of the run cannot be
    // mistaken for the FLC of its last record.
    writer.Api(17, 2500, 'A').Call(4, 3, 0).Return(4, 3, 0);
    if (withClose) writer.Api(4, 2600);
    return writer;
}

const std::string kLongWait =
    "   Call   Wait(4)  Len=12345  Ps Pos=0 \n   Return Wait(4)  Len=12345  Ret Code=0 \n\n";
const std::string kShortWait =
    "   Call   Wait(4)  Len=3  Ps Pos=0 \n   Return Wait(4)  Len=3  Ret Code=0 \n\n";

std::string WaitHeading(const std::string& time, const std::string& flc) {
    return Heading("TEZ_PsWait             (17) ", time, flc) + " Session:A\n\n";
}

// The FLC is measured from the third call at 2.500 and not from the heading that a collapsed
// report keeps, so the same text fits with and without collapsing.
const std::string kCloseAfterRun =
    Heading("TEZ_Close              (4) ", "   2.600", "   0.100") + "\n\n";

// The reference for the collapsed reports below: same trace, no flag, and all three waits keep
// both their heading and their lines.
TEST_F(XlateTest, WithoutCollapsingEveryCallHasItsHeading) {
    EXPECT_EQ(Translate(WaitRun(true)), kPreamble + WaitHeading("   1.000", "   1.000") +
                                            kLongWait + WaitHeading("   1.500", "   0.500") +
                                            kLongWait + WaitHeading("   2.500", "   1.000") +
                                            kShortWait + kCloseAfterRun);
}

// Time is that of the last call and Elapsed is last minus first, 2.500 - 1.000 = 1.500. In the
// count line the name has a field of 15 characters, not the 23 of a heading. The lines kept are
// the short ones of the third call, with nothing left over from the longer ones they replaced.
TEST_F(XlateTest, CollapsingKeepsTheFirstHeadingTheLastLinesAndACountLine) {
    EXPECT_EQ(Translate(WaitRun(true), TEZTRC_COLLAPSE),
              kPreamble + WaitHeading("   1.000", "   1.000") + kShortWait +
                  " \nTEZ_PsWait     (17) 3 times  Time=   2.500 Elapsed:   1.500 \n\n" +
                  kCloseAfterRun);
}

TEST_F(XlateTest, RunOpenAtTheEndHasNoCountLineAndNothingOverwrittenRemains) {
    // Two things could remain behind the end: the old file's Z bytes and the tail of the second
    // call's longer lines. The expected text ends right after the short lines, so the file has to
    // be cut there.
    teztest::WriteAll(report_, std::string(10000, 'Z'));
    EXPECT_EQ(Translate(WaitRun(false), TEZTRC_COLLAPSE),
              kPreamble + WaitHeading("   1.000", "   1.000") + kShortWait);
}

TEST_F(XlateTest, CollapsingMovesBackOverLinesAlreadyWrittenToTheFile) {
    TraceWriter writer;
    writer.Header().FuncOptions[8] = TRACE_OPT_RD;
    writer.Api(21, 1);
    // 40 blocks of 3000 bytes make well over 120000 bytes of report. The second record 21 then has
    // to go back to just behind the first heading, far before the current end of the file.
    for (int i = 0; i < 40; ++i) writer.Return(8, 0, 0, std::string(3000, 'q'));
    writer.Api(21, 2).Return(8, 0, 7);
    // Of all those returns just the last one, with code 7, is left. The run is still open when the
    // trace ends, so there is no count line.
    EXPECT_EQ(Translate(writer, TEZTRC_COLLAPSE),
              kPreamble + Heading("TEZ_PsGetData          (21) ", "   0.001", "   0.001") +
                  "\n\n   Return Copy PS To Str(8)  Ret Code=7 \n\n");
}

// The count line of an unnamed number is laid out differently from that of a named one: a line of
// stars comes before it and the text for unknown functions takes the place of the name. Elapsed is
// 3 - 1 = 2 ms, and the record after the run counts its FLC from tick 3.
TEST_F(XlateTest, CollapsedRunOfAnUnnamedNumber) {
    TraceWriter writer;
    writer.Api(0, 1).Api(0, 2).Api(0, 3).Api(4, 10);
    EXPECT_EQ(Translate(writer, TEZTRC_COLLAPSE),
              kPreamble + Heading("Unknown tez function (0)", "   0.001", "   0.001") + "\n\n" +
                  kStars +
                  "\nUnknown tez function (0) 3 times   Time=   0.003 Elapsed:   0.002 \n\n" +
                  Heading("TEZ_Close              (4) ", "   0.010", "   0.007") + "\n\n");
}

TEST_F(XlateTest, RunOfOneGetsNoCountLine) {
    TraceWriter writer;
    // The change to another function ends the run, but with a count of one the report is the same
    // as without collapsing.
    writer.Api(17, 1000).Api(4, 1200);
    EXPECT_EQ(Translate(writer, TEZTRC_COLLAPSE),
              kPreamble + Heading("TEZ_PsWait             (17) ", "   1.000", "   1.000") + "\n\n" +
                  Heading("TEZ_Close              (4) ", "   1.200", "   0.200") + "\n\n");
}

// ------------------------------------------------------------------ summaries

TEST_F(XlateTest, SummariesCountApiRecordsAndHllapiCallsInListOrder) {
    TraceWriter writer;
    // Function 8 comes first and twice, yet the summary lists 5 before it, so the order is not
    // that of appearance. For HLLAPI it is not that of the numbers either: 7 stands before 6. The
    // return of Query Cursor is not counted, which leaves 2.
    writer.Api(8, 1).Call(6, 0, 0).Call(7, 0, 0).Return(7, 0, 0).Call(7, 0, 0);
    // The record with tag ? names Connect PS but is no call, so that count stays 1. Function 999
    // is a call, yet has no line in the summary.
    writer.Api(5, 2).Call(1, 0, 0).Call(999, 0, 0).Record(Hll(0, 1, 0, 0, 0, '?'), "");
    // The numbers 0 and 91 have headings in the report but no name to be listed under, so they are
    // missing from the summary.
    writer.Api(8, 3).Api(0, 4).Api(91, 5);
    EXPECT_EQ(Translate(writer, TEZTRC_SUMMARY),
              kPreamble + Heading("TEZ_PsGetCursor        (8) ", "   0.001", "   0.001") + "\n\n" +
                  "   Call   Search Presentation Space(6)  Len=0  Ps Pos=0 \n"
                  "   Call   Query Cursor(7)  Len=0  Ps Pos=0 \n"
                  "   Return Query Cursor(7)  Len=0  Ret Code=0 \n\n"
                  "   Call   Query Cursor(7)  Len=0  Ps Pos=0 \n" +
                  Heading("TEZ_SessionAllocate    (5) ", "   0.002", "   0.001") + "\n\n" +
                  "   Call   Connect PS(1)  Len=0  Ps Pos=0 \n"
                  "   Call   Unknown Function(999)  Len=0  Ps Pos=0 \n"
                  "Unknown Connect PS(1)  Len=0  Ps Pos / Ret Code=0\n\n" +
                  Heading("TEZ_PsGetCursor        (8) ", "   0.003", "   0.001") + "\n\n" +
                  Heading("Unknown tez function (0)", "   0.004", "   0.001") + "\n\n" +
                  Heading("Unknown tez function (91)", "   0.005", "   0.001") + "\n\n" +
                  "\n SUMMARY of called routines "
                  "\n TEZ_SessionAllocate     (1) "
                  "\n TEZ_PsGetCursor         (2) "
                  "\n\n SUMMARY of Commmunication routines "
                  "\n Connect PS (1) "
                  "\n Query Cursor (2) "
                  "\n Search Presentation Space (1) ");
}

TEST_F(XlateTest, SummariesCountCollapsedRecordsToo) {
    // The run keeps one heading and one pair of lines, but all three API records and all three
    // calls must be counted.
    const std::string body = Translate(WaitRun(true), TEZTRC_SUMMARY | TEZTRC_COLLAPSE);
    EXPECT_EQ(body, kPreamble + WaitHeading("   1.000", "   1.000") + kShortWait +
                        " \nTEZ_PsWait     (17) 3 times  Time=   2.500 Elapsed:   1.500 \n\n" +
                        kCloseAfterRun +
                        "\n SUMMARY of called routines "
                        "\n TEZ_Close               (1) "
                        "\n TEZ_PsWait              (3) "
                        "\n\n SUMMARY of Commmunication routines "
                        "\n Wait (3) ");
}

// -------------------------------------------------------------- damaged traces

std::string FileHeaderMessage(const std::string& path) {
    return "\aFile header was not read properly for file " + path + "\n";
}
const std::string kRecordHeaderMessage = "\aTrace header of a record was not read properly\n";
const std::string kDataMessage = "\aTrace data was not read properly\n";
// The report of the intact record that several damaged traces start with; it has to survive the
// damage behind it.
const std::string kAllocateHeading =
    Heading("TEZ_SessionAllocate    (5) ", "   0.001", "   0.001") + "\n\n";

// The rest of the header stays valid, so the version is the one thing that can cause the refusal.
TraceWriter VersionOf(uint16_t version, uint16_t subVersion) {
    TraceWriter writer;
    writer.Header().Version = version;
    writer.Header().SubVersion = subVersion;
    return writer;
}

// Heading of a comment record whose data length is free to contradict the bytes that follow,
// negative values included; the writer's Api would set it from the data.
TraceRecordHeader Comment(int16_t dataLen) { return {TRACE_REC_API, 85, 0, 0, dataLen, 2, ' '}; }

struct DamageCase {
    const char* name;
    std::string bytes;
    std::string before;  // translated before the damage, after the preamble
    // A function because one message contains the trace path, which is known only when the fixture
    // exists. The lambdas in the list capture nothing and so convert to this pointer.
    std::string (*message)(const std::string& tracePath);
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damaged : public XlateTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, ReturnsAfterTellingAndKeepsTheReportSoFar) {
    const DamageCase& c = GetParam();
    // Written directly, since Translate would fail on the error code and the box that are expected
    // here.
    teztest::WriteAll(trace_, c.bytes);
    // Summaries are asked for on purpose: the report compared below ends with the message, so none
    // may be written after damage.
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report_.c_str(), TEZTRC_SUMMARY),
              TEZTRC_ERR_TRACE_DAMAGED);
    const std::string message = c.message(trace_);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, message);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "TEZTrace Warning Error Message");
    EXPECT_EQ(boxes_.Boxes()[0].style, PLAT_MB_ICONINFORMATION);
    // The preamble is there even if the file header could not be read, and the message is the same
    // text as in the box.
    EXPECT_EQ(teztest::Body(teztest::ReadAll(report_)), kPreamble + c.before + message);
    // Both files are closed: the trace can be opened for writing alone.
    const uint32_t again =
        PlatFileOpen(trace_.c_str(), PLAT_GENERIC_WRITE, 0, PLAT_OPEN_EXISTING, 0);
    EXPECT_NE(again, PLAT_INVALID_FILE);
    PlatFileClose(again);
}

// 159 bytes are one short of the file header, and 1 and 14 bytes fall short of a record header of
// 15, even as zeros. A negative data length is refused as a bad record header although bytes
// follow it. When data are short, not even that record's heading is written. The lengths 4500 and
// 5000 exceed the 4000 bytes ever shown, so the missing part must be noticed while skipping as
// well.
INSTANTIATE_TEST_SUITE_P(
    Forms, Damaged,
    ::testing::Values(
        DamageCase{"EmptyFile", "", "", FileHeaderMessage},
        DamageCase{"ShortHeader", TraceWriter().Bytes().substr(0, 159), "", FileHeaderMessage},
        DamageCase{"WrongVersion", VersionOf(1, 0).Api(5, 1).Bytes(), "",
                   [](const std::string&) {
                       return std::string(
                           "\aTEZTRACE is version 2, subversion 0. "
                           "Needs to be version 1, subversion 0\n");
                   }},
        DamageCase{"WrongSubVersion", VersionOf(2, 3).Bytes(), "",
                   [](const std::string&) {
                       return std::string(
                           "\aTEZTRACE is version 2, subversion 0. "
                           "Needs to be version 2, subversion 3\n");
                   }},
        DamageCase{"OneByteOfARecordHeader", TraceWriter().Api(5, 1).Raw("\x01").Bytes(),
                   kAllocateHeading, [](const std::string&) { return kRecordHeaderMessage; }},
        DamageCase{"FourteenBytesOfARecordHeader",
                   TraceWriter().Api(5, 1).Raw(std::string(14, '\0')).Bytes(), kAllocateHeading,
                   [](const std::string&) { return kRecordHeaderMessage; }},
        DamageCase{"NegativeDataLen", TraceWriter().Api(5, 1).Record(Comment(-5), "abcdef").Bytes(),
                   kAllocateHeading, [](const std::string&) { return kRecordHeaderMessage; }},
        DamageCase{"ShortData", TraceWriter().Api(5, 1).Record(Comment(10), "abcd").Bytes(),
                   kAllocateHeading, [](const std::string&) { return kDataMessage; }},
        DamageCase{"ShortDataWithinTheBuffer",
                   TraceWriter().Record(Comment(4500), std::string(3000, 'x')).Bytes(), "",
                   [](const std::string&) { return kDataMessage; }},
        DamageCase{"ShortDataBeyondTheBuffer",
                   TraceWriter().Record(Comment(5000), std::string(4500, 'x')).Bytes(), "",
                   [](const std::string&) { return kDataMessage; }}),
    [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------------------ open errors

TEST_F(XlateTest, MissingTraceFileIsTold) {
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report_.c_str(), 0), TEZTRC_ERR_TRACE_OPEN);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, " Error encountered while opening file " + trace_ + "\n" +
                                          teztest::ErrorText(PLAT_ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "TEZTRC: wOpenFile function");
    EXPECT_EQ(boxes_.Boxes()[0].style, PLAT_MB_ICONINFORMATION);
    // The trace is opened first; when that fails, no empty report may be created.
    EXPECT_FALSE(std::filesystem::exists(report_));
}

TEST_F(XlateTest, TraceStillBeingWrittenCannotBeOpened) {
    TraceWriter().Api(5, 1).Save(trace_);
    // Stands for a program that is still tracing: it has the file open for reading and writing and
    // shares it for reading, and the translation must still be turned away with a sharing
    // violation.
    const uint32_t writer = PlatFileOpen(trace_.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                         PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    ASSERT_NE(writer, PLAT_INVALID_FILE);
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report_.c_str(), 0), TEZTRC_ERR_TRACE_OPEN);
    // Closed before the ASSERT below, which would leave the test at once and keep the file open.
    PlatFileClose(writer);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, " Error encountered while opening file " + trace_ + "\n" +
                                          teztest::ErrorText(PLAT_ERROR_SHARING_VIOLATION));
}

TEST_F(XlateTest, ReportThatCannotBeOpenedIsToldAndTheTraceClosed) {
    TraceWriter().Save(trace_);
    // The directory does not exist, so the platform answers with the path error and not with the
    // one for a missing file.
    const std::string report = dir_.File("missing/report.txt");
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), report.c_str(), 0), TEZTRC_ERR_REPORT_OPEN);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, " Error encountered while opening file " + report + "\n" +
                                          teztest::ErrorText(PLAT_ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "TEZTRC: wOpenFile function");
    // The trace was already open when the report failed. Opening it for writing with no sharing
    // succeeds only if that handle was given back.
    const uint32_t again =
        PlatFileOpen(trace_.c_str(), PLAT_GENERIC_WRITE, 0, PLAT_OPEN_EXISTING, 0);
    EXPECT_NE(again, PLAT_INVALID_FILE);
    PlatFileClose(again);
}

TEST_F(XlateTest, NoPathIsAFileThatDoesNotOpen) {
    // No trace has been saved at this point, and the null path alone is under test; the next call
    // has a good trace, so its error can come only from the report path.
    EXPECT_EQ(TEZ_Xlate_Trace(nullptr, report_.c_str(), 0), TEZTRC_ERR_TRACE_OPEN);
    TraceWriter().Save(trace_);
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), nullptr, 0), TEZTRC_ERR_REPORT_OPEN);
    // One box for each failed call. The texts are left unchecked, as there is no path to expect in
    // them.
    EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(XlateTest, ReportOverItsOwnTraceIsRefused) {
    TraceWriter writer;
    writer.Api(5, 1);
    writer.Save(trace_);
    EXPECT_EQ(TEZ_Xlate_Trace(trace_.c_str(), trace_.c_str(), 0), TEZTRC_ERR_REPORT_OPEN);
    // The return code alone would not do: a trace that was emptied before the refusal would give
    // the same one, so its bytes are compared too.
    EXPECT_EQ(teztest::ReadAll(trace_), writer.Bytes());
}

}  // namespace
