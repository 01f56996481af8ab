// Start-up failures of the driver: codes, boxes, extended error; and the
// session parameters by emulator kind.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame_fixture.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

// Opens the driver under chosen settings and faults and checks what comes of it: the code of
// TEZ_Open, the boxes shown, the error fields and session entries of the shared table, and the
// calls that reached the emulator. Settings, faults and environment variables are put in place
// before the open, because they shape what it does. Tests in this process look at boxes_ and
// sim_->Requests; those that use RunChild open and close in a separate process and look at its
// output and at the call log of the fake provider.
const char* const kInit = "TEZ Communication Initialization";
const char* const kErr101 = "TEZ ERROR - 101";

struct Setting {
    const char* name;
    const char* value;
};

struct Fault {
    // Function 0 stands for no fault; the test then leaves the simulator alone.
    uint32_t function = 0, code = 0;
};

struct FailureCase {
    const char* label;
    std::vector<Setting> settings;
    Fault fault;
    int16_t result;
    std::vector<Box> boxes;  // in order
    // These stay 0 in the cases that stop before the emulator answers a call, such as an
    // unsupported vendor or a library that does not load: such a failure leaves no extended error.
    int16_t errRoutine = 0, errFunction = 0, errCode = 0;
};

class StartupFailureTest : public FrameTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, GivesItsCodeBoxesAndExtendedError) {
    const FailureCase& c = GetParam();
    StartSim();
    // The settings follow StartSim so that a case can replace the simulator's library.
    // MissingEntry names no library and its box still shows libtezsim-pcm.so, while MissingLibrary
    // puts its own name there.
    for (const Setting& s : c.settings) env_.SetCommValue(s.name, s.value);
    if (c.fault.function != 0) sim_->FailCall(c.fault.function, 1, c.fault.code);

    EXPECT_EQ(TEZ_Open(), c.result);
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists and would run past the end of the shorter one.
    ASSERT_EQ(boxes_.size(), c.boxes.size());
    for (size_t i = 0; i < boxes_.size(); ++i) {
        EXPECT_EQ(boxes_[i].caption, c.boxes[i].caption);
        EXPECT_EQ(boxes_[i].text, c.boxes[i].text);
        EXPECT_EQ(boxes_[i].style, c.boxes[i].style);
    }
    const SharedTableView table;
    // A start-up failure belongs to no session, so its error fields are kept in the first entry,
    // even though the open failed.
    const SharedSessionEntry& first = table->Entries[0];
    // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field;
    // the braces make a temporary it can bind to.
    EXPECT_EQ(int16_t{first.ErrRoutine}, c.errRoutine);  // copies: the fields are packed
    EXPECT_EQ(int16_t{first.ErrFunction}, c.errFunction);
    EXPECT_EQ(int16_t{first.ErrCode}, c.errCode);
    // The library stays closed and may be opened again.
    EXPECT_EQ(TEZ_Close(0), TEZ_ERR_NOT_OPEN);
}

// CommV is shown as an unsigned 16-bit number, so -1 appears as 65536 - 1 = 65535. Any spelling of
// "Missing" as library name counts as no name. Silent mode drops the boxes captioned kInit, but
// the plain box about the library name still appears. A fault {21, 9} makes function 21 answer 9,
// and the same numbers return in the second box and in the error fields as 6, 21, 9. A failure of
// function 9 has no box of its own, only the general one. The labels become test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureTest,
    ::testing::Values(
        FailureCase{"Vendor13",
                    {{"CommV", "13"}},
                    {},
                    TEZ_ERR_HLLAPI,
                    {{"Sorry, but Vendor 13 is not supported", kInit, 0}}},
        FailureCase{"VendorMinusOne",
                    {{"CommV", "-1"}},
                    {},
                    TEZ_ERR_HLLAPI,
                    {{"Sorry, but Vendor 65535 is not supported", kInit, 0}}},
        FailureCase{"MissingLibrary",
                    {{"CommVDll", "libnosuch-hllapi.so"}},
                    {},
                    TEZ_ERR_VENDOR_DLL,
                    {{"Error loading vendor's dll file: libnosuch-hllapi.so. Check that it is in "
                      "your path.",
                      kInit, 0}}},
        FailureCase{
            "MissingEntry",
            {{"CommVFunc", "nosuch"}},
            {},
            TEZ_ERR_VENDOR_ENTRY,
            {{"Error getting addressability to API entry point: nosuch.\r\nCheck your registry for "
              "CommVFunc or be sure that dll file:libtezsim-pcm.so is correct",
              kInit, 0}}},
        FailureCase{
            "LibraryNameMissing",
            {{"CommVDll", "Missing"}},
            {},
            TEZ_ERR_HLLAPI,
            {{"Api entry point missing from registry.\r\nProduct was not installed properly or "
              "registry entry CommVDll was changed.",
              kInit, 0},
             {"Error getting vendor's dll name from registry.", "Missing", 0}}},
        FailureCase{"SilentMissingShowsOnlyThePlainBox",
                    {{"CommVDll", "MISSING"}, {"SilentMode", "ON"}},
                    {},
                    TEZ_ERR_HLLAPI,
                    {{"Error getting vendor's dll name from registry.", "MISSING", 0}}},
        FailureCase{
            "SilentVendor13", {{"CommV", "13"}, {"SilentMode", "yes"}}, {}, TEZ_ERR_HLLAPI, {}},
        FailureCase{
            "ResetSystemFails",
            {},
            {21, 9},
            TEZ_ERR_HLLAPI,
            {{"Error in reset system: 9.\r\nBe sure that you emulator is running.", kInit, 0},
             {"Error routine:6, hllapi function:21, hllapi returned:9", kErr101, 16}},
            6,
            21,
            9},
        FailureCase{"SetParametersFails",
                    {},
                    {9, 3},
                    TEZ_ERR_HLLAPI,
                    {{"Error routine:6, hllapi function:9, hllapi returned:3", kErr101, 16}},
                    6,
                    9,
                    3},
        FailureCase{
            "QuerySessionsFails",
            {},
            {10, 9},
            TEZ_ERR_HLLAPI,
            {{"Error in Query Sessions: 9.\r\nBe sure that your emulator is running at least 1 "
              "session.",
              kInit, 0},
             {"Error routine:6, hllapi function:10, hllapi returned:9", kErr101, 16}},
            6,
            10,
            9},
        FailureCase{
            "QuerySessionStatusFails",
            {},
            {22, 1},
            TEZ_ERR_HLLAPI,
            {{"Error in Query Sessions Status: 1.\r\nBe sure that you emulator is running at "
              "least 1 session.",
              kInit, 0},
             {"Error routine:6, hllapi function:22, hllapi returned:1", kErr101, 16}},
            6,
            22,
            1}),
    [](const auto& test) { return std::string(test.param.label); });

using StartupTest = FrameTest;

TEST_F(StartupTest, SetParametersAnsweringTwoIsNoError) {
    StartSim();
    // Only the answer differs from the case SetParametersFails: there function 9 answers 3 and the
    // open fails, here it answers 2 and the open goes on without a box.
    sim_->FailCall(9, 1, 2);
    EXPECT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_TRUE(boxes_.empty());
    TEZ_Close(0);
}

TEST_F(StartupTest, MoreHostSessionsThanTheTableHoldsGive135) {
    StartSim();
    // Another process has filled 24 entries already: the third host
    // session of the emulator no longer fits.
    const SharedTableView table;
    // The open appends behind this count: A and C take indexes 24 and 25, which makes 24 + 2 = 26,
    // and D finds no room. The count must stop at 26 and not include the session that was turned
    // away.
    table->Header.SessionCount = 24;
    EXPECT_EQ(TEZ_Open(), TEZ_ERR_TABLE_FULL);
    EXPECT_EQ(uint16_t{table->Header.SessionCount}, 26);
    EXPECT_EQ(table->Entries[24].ShortName, 'A');
    EXPECT_EQ(table->Entries[25].ShortName, 'C');
}

// An emulator with 27 host sessions, whether it writes all 27 entries
// (beyond the 26 the driver asked for) or only what fits.
class TooManySessionsTest : public FrameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TooManySessionsTest, FillsTheTableAndGives135) {
    env_.SetCommValue("CommVDll", TEZ_FAKE_HLLAPI);
    setenv("FAKE_HLLAPI_LIST", GetParam(), 1);
    EXPECT_EQ(TEZ_Open(), TEZ_ERR_TABLE_FULL);
    // The variable belongs to the whole process, so it is removed before a later test can open the
    // fake provider with the same list.
    unsetenv("FAKE_HLLAPI_LIST");
    const SharedTableView table;
    EXPECT_EQ(uint16_t{table->Header.SessionCount}, 26);
    EXPECT_EQ(table->Entries[0].ShortName, 'A');
    EXPECT_EQ(table->Entries[25].ShortName, 'Z');
    // The last entry must be filled in with its screen size, not just counted and named.
    EXPECT_EQ(int16_t{table->Entries[25].PsSize}, 1920);
}

INSTANTIATE_TEST_SUITE_P(Lists, TooManySessionsTest, ::testing::Values("all", "asked"));

TEST_F(StartupTest, NoSessionsIsAWarningOnly) {
    // The list holds nothing but a comment line, so the emulator runs and answers but has no
    // session to offer.
    StartSim("# an emulator without sessions\n");
    EXPECT_EQ(TEZ_Open(), TEZ_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(
        boxes_[0].text,
        "Warning! No Sessions Active. Be sure that your emulator is running at least 1 session.");
    EXPECT_EQ(
        SharedTableView {} -> Header.SessionCount, 0);
    TEZ_Close(0);
}

struct ParmsCase {
    std::vector<Setting> settings;
    const char* parms;
};

class SessionParmsTest : public FrameTest, public ::testing::WithParamInterface<ParmsCase> {};

TEST_P(SessionParmsTest, WordsFollowKindResetAndWait) {
    StartSim();
    for (const Setting& s : GetParam().settings) env_.SetCommValue(s.name, s.value);
    // The result is not checked, since the test is about the words sent with function 9, whatever
    // the rest of the open gives.
    TEZ_Open();
    const auto parms = sim_->Requests(9);
    ASSERT_EQ(parms.size(), 1u);
    EXPECT_EQ(parms[0].dataIn, GetParam().parms);
    // The length passed must cover the words exactly, with no trailing blank or terminator
    // counted.
    EXPECT_EQ(parms[0].lengthIn, std::string(GetParam().parms).size());
    TEZ_Close(0);
}

// The words come in a fixed order: ATTRB, then NORESET, the words of the emulator kind and the
// wait word. Kind 3 without other settings thus gives "ATTRB NORESET NEWRET NWAIT". Reset values 1
// and 7 both drop NORESET, and a CommV that is no number adds no words, so "abc" with 7 and WAIT
// leaves "ATTRB WAIT".
INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionParmsTest,
    ::testing::Values(ParmsCase{{}, "ATTRB NORESET NWAIT"},
                      ParmsCase{{{"CommV", "2"}, {"Reset", "1"}}, "ATTRB NOCFGSIZE NWAIT"},
                      ParmsCase{{{"CommV", "3"}}, "ATTRB NORESET NEWRET NWAIT"},
                      ParmsCase{{{"CommV", "4"}}, "ATTRB NORESET TROFF NOCFGSIZE OLD OIA NWAIT"},
                      ParmsCase{{{"CommV", "abc"}, {"Reset", "7"}, {"Wait", "WAIT"}}, "ATTRB WAIT"},
                      ParmsCase{{{"CommV", "12"}, {"EmType", "5250"}}, "ATTRB NORESET NWAIT"},
                      // A Wait value longer than its 35 characters is cut.
                      ParmsCase{{{"Reset", "1"},
                                 {"Wait",
                                  "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}},
                                "ATTRB WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}));

// ------------------------------------------------- vendor library binding

// Runs against the fake provider, whose call log tells which entries the
// driver used.
class VendorBindingTest : public FrameTest {
protected:
    VendorBindingTest() {
        // log_ is initialized before this body runs, and env_ in the base class before log_, so
        // the path is ready here. The child process inherits both variables.
        setenv("FAKE_HLLAPI_LOG", log_.c_str(), 1);
        setenv("FAKE_HLLAPI_LIST", "one", 1);
    }
    ~VendorBindingTest() override {
        unsetenv("FAKE_HLLAPI_LOG");
        unsetenv("FAKE_HLLAPI_LIST");
    }
    // Reads the log afresh on each call and gives an empty list when there is no file. Call it
    // after the close, or the calls made by the close are absent.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    const std::string log_ = env_.Path("fake.log");
};

// With no driver key at all: vendor 1 (no words of its own), "NORESET ",
// "NWAIT", the library "pcshll32.dll" and its entry "hllapi"; boxes shown,
// no trace.
TEST_F(VendorBindingTest, NoDriverKeyUsesTheDefaults) {
    // Replaces the "one" of the constructor. With no session listed there is no function 22 in the
    // log, and the warning about missing sessions is expected.
    setenv("FAKE_HLLAPI_LIST", "none", 1);
    const ChildRun child =
        RunChild("open close", Variant::Pcm, {{"pcshll32.dll", TEZ_FAKE_HLLAPI}});
    EXPECT_EQ(child.out, "open=0\nclose=0\n") << child.err;
    // The first 21 belongs to the open and the last one to the close.
    EXPECT_THAT(Calls(),
                ElementsAre("hllapi 21", "hllapi 9 ATTRB NORESET NWAIT", "hllapi 10", "hllapi 21"));
    EXPECT_NE(child.err.find("Warning! No Sessions Active."), std::string::npos) << child.err;
    EXPECT_FALSE(std::filesystem::exists(env_.Path("teztrce.out")));
}

struct EntryCase {
    const char* label;
    const char* func;  // "CommVFunc", nullptr: absent
    // The whole log in order, the calls of the close included; one call too many or out of place
    // fails the test.
    std::vector<std::string> calls;
};

class VendorEntryTest : public VendorBindingTest,
                        public ::testing::WithParamInterface<EntryCase> {};

// The library is found by its bare name "WHLLAPI.DLL"; the entry follows
// "CommVFunc" or, without it, the library name in any case.  WinHLLAPI is
// started (version 0x0110, a zeroed record) and cleaned up at close.
TEST_P(VendorEntryTest, FollowsTheLibraryNameAndCommVFunc) {
    env_.SetCommValue("CommVDll", "WHLLAPI.DLL");
    if (GetParam().func != nullptr) env_.SetCommValue("CommVFunc", GetParam().func);
    const ChildRun child = RunChild("open close", Variant::Pcm, {{"WHLLAPI.DLL", TEZ_FAKE_HLLAPI}});
    EXPECT_EQ(child.out, "open=0\nclose=0\n") << child.err;
    EXPECT_EQ(Calls(), GetParam().calls);
    // An empty error output shows that no box came up, since the child writes its boxes there.
    EXPECT_EQ(child.err, "");
}

// The 272 in the log is the version 0x0110 in decimal: 1 * 256 + 16. The single session of the
// list gives one function 22. With CommVFunc set to "hllapi" the library name no longer decides,
// so neither the start-up nor the clean-up of WinHLLAPI is called, although the library is still
// WHLLAPI.DLL.
INSTANTIATE_TEST_SUITE_P(Entries, VendorEntryTest,
                         ::testing::Values(EntryCase{"DefaultForWhllapi",
                                                     nullptr,
                                                     {"WinHLLAPIStartup 272 0 0", "WinHLLAPI 21",
                                                      "WinHLLAPI 9 ATTRB NORESET NWAIT",
                                                      "WinHLLAPI 10", "WinHLLAPI 22",
                                                      "WinHLLAPI 21", "WinHLLAPICleanup"}},
                                           EntryCase{"Named",
                                                     "hllapi",
                                                     {"hllapi 21", "hllapi 9 ATTRB NORESET NWAIT",
                                                      "hllapi 10", "hllapi 22", "hllapi 21"}}),
                         [](const auto& test) { return std::string(test.param.label); });

// A WinHLLAPI library without WinHLLAPIStartup is reported and used all
// the same; there is no clean-up to call at close.
TEST_F(VendorBindingTest, MissingStartupIsReportedAndTolerated) {
    env_.SetCommValue("CommVDll", TEZ_FAKE_HLLAPI_NOSTARTUP);
    // The entry is named outright because this library's file name is not the one that selects
    // WinHLLAPI by default.
    env_.SetCommValue("CommVFunc", "WinHLLAPI");
    EXPECT_EQ(TEZ_Open(), TEZ_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              std::string("Error getting addressability to API entry point:WinHLLAPIStartup.\r\n"
                          "Be sure that dll file:") +
                  TEZ_FAKE_HLLAPI_NOSTARTUP + " is correct.");
    EXPECT_EQ(boxes_[0].caption, kInit);
    EXPECT_EQ(boxes_[0].style, 0u);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    // Read after the close so that its function 21 is in the log; the list ends there, with no
    // WinHLLAPICleanup behind it.
    EXPECT_THAT(Calls(), ElementsAre("WinHLLAPI 21", "WinHLLAPI 9 ATTRB NORESET NWAIT",
                                     "WinHLLAPI 10", "WinHLLAPI 22", "WinHLLAPI 21"));
}

}  // namespace
}  // namespace teztest
