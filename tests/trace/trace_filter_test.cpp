// The trace filter file TEZTRACE.CFG: the settings it gives (as the header
// block of a new trace file shows them) and every configuration error.
#include <functional>

#include "trace_fixture.h"

namespace teztest {
namespace {

std::string ConfigError() {
    char text[64];
    const int16_t n = COMM_TraceConfigError(text, sizeof text);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(text));
    return text;
}

TraceFileHeader DefaultHeader() {
    TraceFileHeader h{};
    const std::string bytes = DefaultHeaderBytes();
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

std::string Bytes(const TraceFileHeader& h) {
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

// --------------------------------------------------------------- settings

struct SettingsCase {
    const char* name;
    std::string filter;
    std::function<void(TraceFileHeader&)> expect;  // changes to the defaults
};

class TraceFilterSettings : public TraceFixture,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(TraceFilterSettings, WrittenIntoTheHeaderBlock) {
    WriteFilter(GetParam().filter);
    EXPECT_EQ(TEZ_Trace(1), TEZ_OK) << ConfigError();
    EXPECT_EQ(ConfigError(), "");
    TraceFileHeader expected = DefaultHeader();
    GetParam().expect(expected);
    const TraceFile f = Trace();
    ASSERT_GE(f.bytes.size(), 160u);
    EXPECT_EQ(f.bytes.substr(0, 160), Bytes(expected));
    EXPECT_EQ(PlatBeepCount(), 1u);
}

std::string Specials(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Function " + std::to_string(100 + i) + " CD\r\n";
    return text;
}

// Comment lines that fill the first 1020 bytes of the file.
std::string CommentsTo1020() {
    std::string text;
    while (text.size() + 60 <= 1000) text += "{" + std::string(57, 'c') + "\r\n";
    text += "{" + std::string(1020 - text.size() - 3, 'c') + "\r\n";
    return text;
}

const SettingsCase kSettings[] = {
    {"Empty", "", [](TraceFileHeader&) {}},
    {"BlankLinesAndBuffer", "\r\n   \r\nBuffer 7\r\n\r\n", [](TraceFileHeader&) {}},
    {"DataOptions", "Function 13 RD RDlI80\r\n",
     [](TraceFileHeader& h) { h.FuncOptions[13] = 0x410; }},
    {"AllOptionWordsAnyCase",
     "function 5 dcdl,DRDL\tdpspos cd rd cdli1 cdli2 cdli6 rdli1920 rdli8 rdli80 rdlx12\r\n"
     "FUNCTION 6 ign\r\n",
     [](TraceFileHeader& h) {
         h.FuncOptions[5] = 0x0FFF;
         h.FuncOptions[6] = 0x8000;
     }},
    {"NoOptionsClearsTheWord", "Function 3\r\n", [](TraceFileHeader& h) { h.FuncOptions[3] = 0; }},
    {"CommentEndsTheOptions", "Function 3 CD {RD Bogus\r\n",
     [](TraceFileHeader& h) { h.FuncOptions[3] = 0x8; }},
    {"CommentLine", "{ Function 3 CD\r\n", [](TraceFileHeader&) {}},
    {"LaterLineReplaces", "Function 3 CD\r\nFunction 3 RD\r\n",
     [](TraceFileHeader& h) { h.FuncOptions[3] = 0x10; }},
    {"NumberWithoutDigitsIsZero", "Function abc CD\r\n",
     [](TraceFileHeader& h) { h.FuncOptions[0] = 0x8; }},
    {"SpecialEntriesInFileOrder", "Function 100 CD\r\nFunction 65535\r\nFunction 100 RD\r\n",
     [](TraceFileHeader& h) {
         h.SpecialCount = 3;
         h.Special[0] = {100, 0x8};
         h.Special[1] = {65535, 0};
         h.Special[2] = {100, 0x10};
     }},
    {"TenSpecials", Specials(10),
     [](TraceFileHeader& h) {
         h.SpecialCount = 10;
         for (uint16_t i = 0; i < 10; ++i) h.Special[i] = {static_cast<uint16_t>(100 + i), 0x8};
     }},
    {"IgnoreUnknownKeepsEarlierSpecials", "Function 200 CD\r\nIgnoreUnknown\r\nFunction 3 CD\r\n",
     [](TraceFileHeader& h) {
         for (auto& w : h.FuncOptions) w = 0x8000;
         h.FuncOptions[3] = 0x8;
         h.SpecialCount = 1;
         h.Special[0] = {200, 0x8};
         h.IgnoreUnknown = 1;
     }},
    {"TimeStampCall", "TIMESTAMP call\r\n", [](TraceFileHeader& h) { h.TimeStamp = 1; }},
    {"TimeStampReturn", "TimeStamp Return extra words\r\n",
     [](TraceFileHeader& h) { h.TimeStamp = 2; }},
    {"TimeStampBoth", "TimeStamp both\r\n", [](TraceFileHeader& h) { h.TimeStamp = 3; }},
    {"TimeStampNone", "TimeStamp Both\r\nTimeStamp None\r\n",
     [](TraceFileHeader& h) { h.TimeStamp = 0; }},
    {"DataLimitLowest", "DataLimit 80\r\n", [](TraceFileHeader& h) { h.DataLimit = 80; }},
    {"DataLimitHighest", "DataLimit 3440\r\n", [](TraceFileHeader& h) { h.DataLimit = 3440; }},
    // A carriage return ends a parameter at the end of a line, and the
    // last line needs none.
    {"LastLineWithoutReturn", "TimeStamp Call", [](TraceFileHeader& h) { h.TimeStamp = 1; }},
    // A line feed ends a line as a carriage return does (files written on
    // this system), so CR LF gives one line and an empty one.
    {"LineFeedEndsALine", "TimeStamp Call\nDataLimit 100\n",
     [](TraceFileHeader& h) {
         h.TimeStamp = 1;
         h.DataLimit = 100;
     }},
    // Other control characters and bytes of 128 and more are dropped.
    {"DroppedCharacters", "\nTime\x01Sta\xffmp Ret\x80urn\n\r\n",
     [](TraceFileHeader& h) { h.TimeStamp = 2; }},
    // Ctrl-Z ends the file; the line in progress is discarded.
    {"CtrlZEndsTheFile",
     "DataLimit 100\r\nBogus\x1a"
     "DataLimit 200\r\n",
     [](TraceFileHeader& h) { h.DataLimit = 100; }},
    {"LineAcrossABlock", CommentsTo1020() + "DataLimit 100\r\n",
     [](TraceFileHeader& h) { h.DataLimit = 100; }},
};

INSTANTIATE_TEST_SUITE_P(Filter, TraceFilterSettings, ::testing::ValuesIn(kSettings),
                         [](const auto& p) { return std::string(p.param.name); });

// ----------------------------------------------------------------- errors

struct ErrorCase {
    const char* name;
    std::string filter;
    const char* error;
};

class TraceFilterErrors : public TraceFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(TraceFilterErrors, KeepTracingOffInTheDriver) {
    WriteFilter(GetParam().filter);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    EXPECT_EQ(ConfigError(), GetParam().error);
    EXPECT_EQ(PlatBeepCount(), 0u);
    EXPECT_TRUE(boxes_.empty());
    // The new file still gets the default header, then the API records.
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_TRUE(f.records[0].IsApi(57));
    EXPECT_TRUE(f.records[1].IsApi(3));

    // The next start reads the filter afresh.
    TEZ_Trace(2);
    WriteFilter("Buffer\r\n");
    EXPECT_EQ(TEZ_Trace(1), TEZ_OK);
    EXPECT_EQ(ConfigError(), "");
}

const ErrorCase kErrors[] = {
    {"UnknownKeyword", "Buffer\r\nBogus 1\r\n", "Invalid keyword"},
    {"CommentAfterBlank", " { not a comment\r\n", "Invalid keyword"},
    // 80 characters make a line; the rest starts the next one.
    {"LineOf80", "Function 3 CD" + std::string(67, ' ') + "RD\r\n", "Invalid keyword"},
    {"FunctionWithoutNumber", "Function\r\n", "Function # < 0 or > 65535"},
    {"FunctionBelowZero", "Function -1 CD\r\n", "Function # < 0 or > 65535"},
    {"FunctionAbove65535", "Function 65536\r\n", "Function # < 0 or > 65535"},
    {"EleventhSpecial", Specials(11), "Too many special functions"},
    {"InvalidOption", "Function 3 CD Bogus12345678\r\n", "Invalid Option: Bogus12345"},
    {"ShortInvalidOption", "Function 3 C\r\n", "Invalid Option: C"},
    {"TimeStampMissing", "TimeStamp\r\n", "Required parameter missing"},
    {"TimeStampInvalid", "TimeStamp Later\r\n", "Invalid parm"},
    {"DataLimitMissing", "DataLimit\r\n", "DataLimit < 80 or > 3440"},
    {"DataLimitLow", "DataLimit 79\r\n", "DataLimit < 80 or > 3440"},
    {"DataLimitHigh", "DataLimit 3441\r\n", "DataLimit < 80 or > 3440"},
    {"FirstErrorWins", "DataLimit 5\r\nBogus\r\n", "DataLimit < 80 or > 3440"},
    {"ErrorAcrossABlock", CommentsTo1020() + "DataLimit 3441\r\n", "DataLimit < 80 or > 3440"},
};

INSTANTIATE_TEST_SUITE_P(Filter, TraceFilterErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TraceFixture, ConfigErrorTextIsCutToTheBuffer) {
    WriteFilter("TimeStamp Later\r\n");
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(COMM_TraceConfigError(text, 4), 12);
    EXPECT_STREQ(text, "Inv");
    EXPECT_EQ(text[4], 'x');
}

TEST_F(TraceFixture, MissingFilterFileIsNoConfigError) {
    WriteFilter("Bogus\r\n");
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    TEZ_Trace(2);
    ASSERT_EQ(std::remove(env_.Path("TEZTRACE.CFG").c_str()), 0);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    EXPECT_EQ(ConfigError(), "");
}

}  // namespace
}  // namespace teztest
