// The library's utilities around the emulator: the HLLAPI pass-through,
// the extended error of the last failure, one message of the queue, the
// versions, and the null and handle checks of the emulator calls.
#include <gmock/gmock.h>

#include <cstring>

#include "fixture.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

class UtilityTest : public ::testing::TestWithParam<Variant> {
protected:
    // Built but not opened, so that a test can check calls before Open or inject a failure into
    // the start itself.
    Task t_{KindSetup(GetParam(), 1)};
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, UtilityTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(UtilityTest, HllapiWithoutASession) {
    // Sized for the larger layout: 26 records of 16 bytes make 416, against 312 for the 12-byte
    // records of the other build.
    char data[16 * 26] = {};
    uint16_t length = sizeof data;
    EXPECT_EQ(t_.LoadedApi().Hllapi(0, HLLAPI_QUERY_SESSIONS, data, &length), TEZ_ERR_NOT_OPEN);
    ASSERT_EQ(t_.Open(), TEZ_OK);
    // Drops the requests made by Open, so the count below covers the pass-through call alone.
    t_.Sim().ClearLog();
    length = t_.Pcm() ? 16 * 26 : 12 * 26;
    EXPECT_EQ(t_.LoadedApi().Hllapi(0, HLLAPI_QUERY_SESSIONS, data, &length), 0);
    // The length works both ways: it gives the buffer size going in and the number of sessions
    // coming out.
    EXPECT_EQ(length, 2);  // two sessions listed
    EXPECT_EQ(data[0], 'A');
    const auto calls = t_.Sim().Requests();
    ASSERT_EQ(calls.size(), 1u);  // no gate, no connect
    EXPECT_EQ(calls[0].function, HLLAPI_QUERY_SESSIONS);
    EXPECT_EQ(calls[0].rcIn, 0u);

    // The emulator's code comes back as it is.
    t_.Sim().FailCall(HLLAPI_QUERY_SESSIONS, 1, 9);
    // Unlike the library's own calls, the pass-through does not turn code 9 into TEZ_ERR_HLLAPI.
    EXPECT_EQ(t_.LoadedApi().Hllapi(0, HLLAPI_QUERY_SESSIONS, data, &length), 9);
    EXPECT_EQ(t_.LoadedApi().Hllapi(0, HLLAPI_QUERY_SESSIONS, nullptr, &length),
              TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(t_.LoadedApi().Hllapi(0, HLLAPI_QUERY_SESSIONS, data, nullptr),
              TEZ_ERR_NULL_ARGUMENT);
}

TEST_P(UtilityTest, HllapiOnASessionConnectsItFirst) {
    ASSERT_EQ(t_.Open(), TEZ_OK);
    const int16_t handle = t_.Allocate('B');
    char data[20] = {'B'};
    uint16_t length = t_.Pcm() ? 20 : 18;
    EXPECT_EQ(t_.LoadedApi().Hllapi(handle, HLLAPI_QUERY_SESSION_STATUS, data, &length), 0);
    // A session handle makes the library connect that session's presentation space before the
    // requested function; handle 0 above skipped this step.
    EXPECT_THAT(t_.Functions(), ElementsAre(HLLAPI_CONNECT_PS, HLLAPI_QUERY_SESSION_STATUS));
    EXPECT_EQ(t_.Sim().Requests(HLLAPI_CONNECT_PS)[0].dataIn[0], 'B');
    EXPECT_EQ(t_.LoadedApi().Hllapi(9, HLLAPI_QUERY_SESSION_STATUS, data, &length),
              TEZ_ERR_BAD_HANDLE);
}

TEST_P(UtilityTest, ExtendedErrorOfAFailedStart) {
    // Injected before Open, because the reset is part of starting up.
    t_.Sim().FailCall(HLLAPI_RESET_SYSTEM, 1, 9);
    EXPECT_EQ(t_.Open(), TEZ_ERR_HLLAPI);
    ErrorInfo error{};
    // Handle 0 reads the error of the task itself, and it can be read although Open failed and no
    // session exists.
    EXPECT_EQ(t_.LoadedApi().ExtendedError(0, &error), TEZ_OK);
    EXPECT_EQ(error.ErrRoutine, TEZ_ROUTINE_INIT);
    EXPECT_EQ(error.ErrFunction, HLLAPI_RESET_SYSTEM);
    EXPECT_EQ(error.ErrCode, 9);
}

TEST_P(UtilityTest, ExtendedErrorChecksTheHandle) {
    ASSERT_EQ(t_.Open(), TEZ_OK);
    const int16_t handle = t_.Allocate('A');
    // Non-zero presets show that a session without an error gets its fields written as 0 and not
    // left alone.
    ErrorInfo error{1, 1, 1};
    EXPECT_EQ(t_.LoadedApi().ExtendedError(handle, &error), TEZ_OK);
    EXPECT_EQ(error.ErrRoutine, 0);
    EXPECT_EQ(t_.LoadedApi().ExtendedError(-1, &error), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(t_.LoadedApi().ExtendedError(3, &error), TEZ_ERR_BAD_HANDLE);  // two sessions listed
    // Handle 2 is in range, as two sessions are listed, but was never allocated; that is a
    // different error from handle 3, which is out of range.
    EXPECT_EQ(t_.LoadedApi().ExtendedError(2, &error), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(t_.LoadedApi().ExtendedError(handle, nullptr), TEZ_ERR_NULL_ARGUMENT);
}

TEST_P(UtilityTest, YieldHandlesOneMessage) {
    EXPECT_EQ(t_.LoadedApi().Yield(), 0);  // nothing waiting
    int runs = 0;
    t_.PostToOwnWindow([&] { ++runs; });
    t_.PostToOwnWindow([&] { ++runs; });
    // One call handles one message even when two wait, so the second function has not run yet at
    // this point.
    EXPECT_EQ(t_.LoadedApi().Yield(), 42);  // the window procedure's result
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(t_.LoadedApi().Yield(), 42);
    EXPECT_EQ(t_.LoadedApi().Yield(), 0);
    EXPECT_EQ(runs, 2);
}

TEST_P(UtilityTest, VersionsAndTheEmulatorKind) {
    Task five(KindSetup(GetParam(), 5));
    ASSERT_EQ(five.Open(), TEZ_OK);
    VersionInfo info{};
    // The pattern makes any byte the library leaves unwritten show up in the comparisons below.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(five.LoadedApi().Version(&info), 0);
    EXPECT_EQ(info.LibraryMajor, 5);
    EXPECT_EQ(info.LibraryMinor, 0);
    // The length is given because a std::string made from the bare literal would end at the first
    // null and miss the terminator.
    EXPECT_EQ(std::string(info.LibraryDate, sizeof info.LibraryDate),
              std::string("20-SEP-1996\0", 12));
    EXPECT_EQ(info.Driver.Major, 5);
    EXPECT_EQ(info.Driver.Minor, 0);
    // The preset is 7 letters, 5 blanks and a null, 13 bytes. Copying a date of 9 characters and
    // its null covers the first 10, which leaves two blanks and the old null at the end.
    EXPECT_EQ(info.Driver.EmulatorKind, 5);
    // The driver's date over the preset "UNKNOWN" and five blanks.
    EXPECT_EQ(std::string(info.Driver.Date, sizeof info.Driver.Date),
              std::string("11-Mar-97\0  \0", 13));
    EXPECT_EQ(five.LoadedApi().Version(nullptr), TEZ_ERR_NULL_ARGUMENT);
}

TEST_P(UtilityTest, EmulatorCallsCheckTheirArguments) {
    ASSERT_EQ(t_.Open(), TEZ_OK);
    const int16_t handle = t_.Allocate('A');
    // Preset to 7 to show further down that refused calls leave the caller's variable untouched.
    uint32_t window = 7;
    EXPECT_EQ(t_.LoadedApi().GetEmulatorHandle(handle, nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(t_.LoadedApi().GetEmulatorHandle(5, &window), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(t_.LoadedApi().GetEmulatorHandle(2, &window), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(window, 7u);
    EXPECT_EQ(t_.LoadedApi().Emulation(2, 0), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(t_.LoadedApi().EndEmulation(handle, 0), TEZ_ERR_EMULATION_STATE);
    EXPECT_EQ(t_.LoadedApi().ActivateEmulator(nullptr), TEZ_ERR_NULL_ARGUMENT);
    // All these checks come before any work on the window, so the emulator got no status request.
    EXPECT_TRUE(t_.Sim().Requests(HLLAPI_WINDOW_STATUS).empty());
}

}  // namespace
}  // namespace teztest
