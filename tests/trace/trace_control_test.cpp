// Switching tracing on and off, the API records, the comment record and the
// two file helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "trace_fixture.h"

namespace teztest {
namespace {

using TraceControl = TraceFixture;

// Header, TRACE ON and the diagnostics record of a start on a new file.
void ExpectStartGroup(const TraceRecord& on, const TraceRecord& info) {
    EXPECT_TRUE(on.IsApi(57));
    EXPECT_EQ(on.data, TRACE_MARKER_ON);
    EXPECT_EQ(on.h.Tag, ' ');
    EXPECT_EQ(on.h.Length, 0);
    EXPECT_EQ(on.h.PosOrRc, 0);
    EXPECT_TRUE(info.IsApi(3));
    EXPECT_EQ(info.h.Tag, ' ');
    EXPECT_EQ(info.data, DiagnosticsText());
    EXPECT_EQ(info.data.rfind("Current Path: ", 0), 0u);
}

TEST_F(TraceControl, StartWithoutFilterFileTracesApiRecordsOnly) {
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    EXPECT_NE(g_hTrace, 0u);
    EXPECT_EQ(TEZ_FindTaskTraceHandle(7, 9), g_hTrace);
    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    ASSERT_EQ(f.records.size(), 2u);
    ExpectStartGroup(f.records[0], f.records[1]);
    // The default header means no configuration error.
    EXPECT_EQ(COMM_TraceConfigError(nullptr, 0), 0);
}

TEST_F(TraceControl, SettingOffOpensNothingAndFlagOneOpensAnyway) {
    EXPECT_EQ(TEZ_Trace(0), TEZ_OK);
    EXPECT_EQ(g_hTrace, 0u);
    EXPECT_FALSE(Trace().opened);
    env_.SetCommValue("Trace", "on");
    WriteFilter("Buffer\r\n");
    EXPECT_EQ(TEZ_Trace(0), TEZ_OK);
    EXPECT_NE(g_hTrace, 0u);
    TEZ_Trace(2);
    env_.SetCommValue("Trace", "OFF");
    EXPECT_EQ(TEZ_Trace(1), TEZ_OK);
    EXPECT_NE(g_hTrace, 0u);
}

TEST_F(TraceControl, SecondStartWritesNothing) {
    WriteFilter("Buffer\r\n");
    ASSERT_EQ(TEZ_Trace(1), TEZ_OK);
    const size_t size = Trace().bytes.size();
    const uint32_t handle = g_hTrace;
    EXPECT_EQ(TEZ_Trace(1), TEZ_OK);
    EXPECT_EQ(TEZ_Trace(0), TEZ_OK);
    EXPECT_EQ(g_hTrace, handle);
    EXPECT_EQ(Trace().bytes.size(), size);
}

TEST_F(TraceControl, StopWhenOffDoesNothing) {
    EXPECT_EQ(TEZ_Trace(2), TEZ_OK);
    EXPECT_EQ(TEZ_Trace(3), TEZ_OK);
    EXPECT_EQ(g_hTrace, 0u);
    EXPECT_FALSE(Trace().opened);
}

class TraceBadFlags : public TraceFixture, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(TraceBadFlags, AreRefused) {
    EXPECT_EQ(TEZ_Trace(GetParam()), TEZ_ERR_BAD_OPTION);
    EXPECT_EQ(g_hTrace, 0u);
    EXPECT_FALSE(Trace().opened);
}

INSTANTIATE_TEST_SUITE_P(Flags, TraceBadFlags, ::testing::Values(4, 8, 0x100, 0x8000));

TEST_F(TraceControl, PeriodsAppendUnderOneHeader) {
    WriteFilter("Buffer\r\n");
    ASSERT_EQ(TEZ_Trace(1), TEZ_OK);
    TEZ_TraceComment("first");
    EXPECT_EQ(TEZ_Trace(2), TEZ_OK);
    EXPECT_EQ(g_hTrace, 0u);
    // Flag 3 starts and stops: bit 1 wins.
    EXPECT_EQ(TEZ_Trace(3), TEZ_OK);
    EXPECT_EQ(g_hTrace, 0u);
    // Another filter now: the header still shows the first period's.
    WriteFilter("DataLimit 100\r\n");
    ASSERT_EQ(TEZ_Trace(5), TEZ_OK);
    TEZ_TraceComment("second");
    EXPECT_EQ(TEZ_Trace(3), TEZ_OK);

    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    EXPECT_EQ(f.bytes.substr(0, 160), DefaultHeaderBytes());
    ASSERT_EQ(f.records.size(), 8u);
    ExpectStartGroup(f.records[0], f.records[1]);
    EXPECT_TRUE(f.records[2].IsApi(85));
    EXPECT_EQ(f.records[2].data, "first");
    EXPECT_TRUE(f.records[3].IsApi(57));
    EXPECT_EQ(f.records[3].data, TRACE_MARKER_END);
    ExpectStartGroup(f.records[4], f.records[5]);
    EXPECT_EQ(f.records[6].data, "second");
    EXPECT_EQ(f.records[7].data, "***** TRACE END*****");
}

TEST_F(TraceControl, ExistingFileGetsNoHeader) {
    {
        std::ofstream out(TracePath(), std::ios::binary);
        out << "XYZ";
    }
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    TEZ_Trace(2);
    const std::string bytes = Trace().bytes;
    ASSERT_GT(bytes.size(), 3u + 15u);
    EXPECT_EQ(bytes.substr(0, 3), "XYZ");
    TraceRecordHeader first{};
    std::memcpy(&first, bytes.data() + 3, sizeof first);
    EXPECT_EQ(first.RecType, 1);
    EXPECT_EQ(first.FuncNo, 57);
}

// "Dir" with and without its closing backslash, and empty (the name alone,
// in the current directory).
class TraceFilterPath : public TraceFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(TraceFilterPath, FindsTheFilterFile) {
    const std::string suffix = GetParam();
    if (suffix == "empty") {
        env_.SetProductValue("Dir", "");
        ASSERT_EQ(chdir(env_.Dir().c_str()), 0);
    } else {
        env_.SetProductValue("Dir", env_.Dir() + suffix);
    }
    WriteFilter("DataLimit 100\r\n");
    EXPECT_EQ(TEZ_Trace(1), TEZ_OK);
    EXPECT_EQ(Trace().header.DataLimit, 100);
}

INSTANTIATE_TEST_SUITE_P(Dir, TraceFilterPath, ::testing::Values("", "\\", "empty"));

TEST_F(TraceControl, DefaultTraceFileIsInTheCurrentDirectory) {
    env_.RemoveRegistryValue(kCommKey, "TraceDir");
    ASSERT_EQ(chdir(env_.Dir().c_str()), 0);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    TEZ_Trace(2);
    EXPECT_TRUE(TraceFile::Read(env_.Path("teztrce.out")).wellFormed);
}

// A "TraceDir" longer than a value may be counts as absent: the default
// name in the current directory.
TEST_F(TraceControl, OverlongTraceDirGivesTheDefaultFile) {
    const std::string longPath = env_.Dir() + "/" + std::string(200 - env_.Dir().size() - 1, 't');
    ASSERT_EQ(longPath.size(), 200u);
    env_.SetCommValue("TraceDir", longPath);
    ASSERT_EQ(chdir(env_.Dir().c_str()), 0);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    TEZ_Trace(2);
    EXPECT_TRUE(TraceFile::Read(env_.Path("teztrce.out")).wellFormed);
    EXPECT_FALSE(TraceFile::Read(longPath).opened);
}

// The "Trace" setting at TEZ_Open: only ON, in any case, starts tracing.
struct TraceSettingCase {
    const char* value;  // nullptr: absent
    bool traced;
};

class TraceSettingAtOpen : public TraceFixture,
                           public ::testing::WithParamInterface<TraceSettingCase> {};

TEST_P(TraceSettingAtOpen, StartsTracingOnlyForOn) {
    if (GetParam().value != nullptr) env_.SetCommValue("Trace", GetParam().value);
    sim_ = std::make_unique<SimEmulator>(env_, kThreeSessions);
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    EXPECT_EQ(g_hTrace != 0, GetParam().traced);
    EXPECT_EQ(Trace().opened, GetParam().traced);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TraceSettingAtOpen,
    ::testing::Values(TraceSettingCase{"ON", true}, TraceSettingCase{"on", true},
                      TraceSettingCase{"oN", true}, TraceSettingCase{nullptr, false},
                      TraceSettingCase{"OFF", false}, TraceSettingCase{"", false},
                      TraceSettingCase{"ON ", false}, TraceSettingCase{"yes", false}));

TEST_F(TraceControl, NewTraceFileIsForItsOwnerOnly) {
    const mode_t old = umask(0);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(TracePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceControl, ExistingTraceFileKeepsItsPermissions) {
    { std::ofstream out(TracePath()); }
    ASSERT_EQ(chmod(TracePath().c_str(), 0644), 0);
    EXPECT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    struct stat st {};
    ASSERT_EQ(stat(TracePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Empty counts as new: the header block comes first.
    TEZ_Trace(2);
    EXPECT_EQ(Trace().bytes.substr(0, 160), DefaultHeaderBytes());
}

TEST_F(TraceControl, UnopenableTraceFileIsRefused) {
    env_.SetCommValue("TraceDir", env_.Path("no/such/dir/trace.out"));
    EXPECT_EQ(TEZ_Trace(1), TEZ_ERR_FILE_OPEN);
    EXPECT_EQ(g_hTrace, 0u);
    EXPECT_EQ(TEZ_Trace(2), TEZ_OK);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TraceControl, CommentRecords) {
    EXPECT_EQ(TEZ_TraceComment("not traced"), TEZ_OK);
    ASSERT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    const std::string text = "line 1\r\nline 2 \x80\xff\t";
    EXPECT_EQ(TEZ_TraceComment(text.c_str()), TEZ_OK);
    EXPECT_EQ(TEZ_TraceComment(""), TEZ_OK);
    EXPECT_EQ(TEZ_TraceComment(nullptr), TEZ_OK);
    const std::string big(40000, 'x');
    EXPECT_EQ(TEZ_TraceComment(big.c_str()), TEZ_OK);
    TEZ_Trace(2);

    const TraceFile f = Trace();
    ASSERT_TRUE(f.wellFormed);
    ASSERT_EQ(f.records.size(), 7u);
    for (int i = 2; i < 6; ++i) {
        EXPECT_TRUE(f.records[i].IsApi(85));
        EXPECT_EQ(f.records[i].h.Tag, ' ');
        EXPECT_EQ(f.records[i].h.Length, 0);
        EXPECT_EQ(f.records[i].h.PosOrRc, 0);
    }
    EXPECT_EQ(f.records[2].data, text);
    EXPECT_EQ(f.records[3].h.DataLen, 0);
    EXPECT_EQ(f.records[4].h.DataLen, 0);
    // A text beyond what DataLen can state is cut to that.
    EXPECT_EQ(f.records[5].h.DataLen, INT16_MAX);
    EXPECT_EQ(f.records[5].data, big.substr(0, INT16_MAX));
}

TEST_F(TraceControl, ApiRecordTicksFollowTheClock) {
    ASSERT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    const uint32_t before = PlatTickCount();
    TEZ_TraceComment("x");
    const uint32_t after = PlatTickCount();
    TEZ_Trace(2);
    const TraceRecord r = Trace().records.at(2);
    EXPECT_LE(r.h.Ticks - before, after - before);
}

// TEZ_Close writes record 4 even when the library is not open; the file
// stays open then, and nothing else is written.
TEST_F(TraceControl, CloseRecordWithoutOpen) {
    ASSERT_EQ(TEZ_Trace(1), TEZ_TRACE_PARTIAL);
    EXPECT_EQ(TEZ_Close(0), TEZ_ERR_NOT_OPEN);
    EXPECT_NE(g_hTrace, 0u);
    const TraceFile f = Trace();
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_TRUE(f.records[2].IsApi(4));
    EXPECT_EQ(f.records[2].h.Tag, ' ');
    EXPECT_EQ(f.records[2].h.DataLen, 0);
}

// ------------------------------------------------------------ file helpers

TEST_F(TraceControl, OpenHandleOnMissingFileShowsOneBox) {
    const std::string path = env_.Path("missing.txt");
    EXPECT_EQ(wOpenHandle(path.c_str(), 0), static_cast<uint32_t>(-161));
    ASSERT_EQ(boxes_.size(), 1u);
    char reason[512];
    PlatErrorText(PLAT_ERROR_FILE_NOT_FOUND, reason, sizeof reason);
    EXPECT_EQ(boxes_[0].text, " Error encountered while opening file " + path + "\n" + reason);
    EXPECT_EQ(boxes_[0].caption, "TEZ32: wOpenHandle function");
    EXPECT_EQ(boxes_[0].style, 64u);
}

TEST_F(TraceControl, OpenHandleInSilentModeShowsNoBox) {
    env_.SetCommValue("SilentMode", "ON");
    Init_Low_Level_DLL();
    EXPECT_EQ(wOpenHandle(env_.Path("missing.txt").c_str(), 1), static_cast<uint32_t>(-161));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TraceControl, OpenHandleModesAndSharing) {
    const std::string path = env_.WriteFile("data.txt", "abc");
    uint32_t reader = wOpenHandle(path.c_str(), 0);
    ASSERT_NE(reader, static_cast<uint32_t>(-161));
    uint32_t done = 0;
    EXPECT_NE(PlatFileWrite(reader, "x", 1, &done), 0u);
    char got[3] = {};
    EXPECT_EQ(PlatFileRead(reader, got, 3, &done), 0u);
    EXPECT_EQ(std::string(got, done), "abc");
    // The reader lets others only read meanwhile.
    EXPECT_EQ(wOpenHandle(path.c_str(), 1), static_cast<uint32_t>(-161));
    ASSERT_EQ(boxes_.size(), 1u);
    boxes_.clear();
    EXPECT_EQ(wCloseHandle(&reader), TEZ_OK);
    EXPECT_EQ(reader, 0u);

    uint32_t writer = wOpenHandle(path.c_str(), 1);
    ASSERT_NE(writer, static_cast<uint32_t>(-161));
    EXPECT_EQ(PlatFileWrite(writer, "xy", 2, &done), 0u);
    EXPECT_EQ(done, 2u);
    // Others may read meanwhile.
    const uint32_t other =
        PlatFileOpen(path.c_str(), PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE,
                     PLAT_OPEN_EXISTING, 0);
    EXPECT_NE(other, PLAT_INVALID_FILE);
    PlatFileClose(other);

    EXPECT_EQ(wCloseHandle(&writer), TEZ_OK);
    EXPECT_EQ(writer, 0u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TraceControl, CloseHandleKeepsAHandleThatDoesNotClose) {
    uint32_t handle = 0x7777;
    EXPECT_EQ(wCloseHandle(&handle), TEZ_OK);
    EXPECT_EQ(handle, 0x7777u);
}

}  // namespace
}  // namespace teztest
