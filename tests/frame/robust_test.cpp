// Calls given what they cannot use: null pointers, a start-up whose
// session listing failed, an emulator answer that reports a failure.
#include <cstdlib>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "internal/hllapi.h"
#include "tez/platform.h"
#include "tez/tez_compat.h"

namespace teztest {
namespace {

using ::testing::HasSubstr;

using RobustTest = FrameTest;

// Every call that needs an address answers one code for a null one and
// does nothing else: no request reaches the emulator, no box is shown.
TEST_F(RobustTest, NullArgumentsGiveOneCodeAndDoNothing) {
    StartSim();
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    sim_->ClearLog();
    boxes_.clear();
    char buffer[128] = "untouched";
    uint16_t row = 0;
    const char screen[] = "text";
    struct Case {
        const char* call;
        std::function<int()> run;
    } const cases[] = {
        {"TEZ_SessionAllocate",
         [] { return TEZ_SessionAllocate(nullptr, TEZ_ALLOCATE_FIRST_FREE, nullptr); }},
        {"TEZ_SessionAllocate long name",
         [] {
             int16_t h = 0;
             return TEZ_SessionAllocate(&h, TEZ_ALLOCATE_LONG_NAME, nullptr);
         }},
        {"TEZ_SessionQuery", [&] { return TEZ_SessionQuery(handle, ' ', nullptr); }},
        {"TEZ_SessionQuery by letter", [] { return TEZ_SessionQuery(0, 'A', nullptr); }},
        {"GetandVerify_Session",
         [&] { return GetandVerify_Session(handle, nullptr, TEZ_GATE_PLAIN, 7); }},
        {"UpdatePSifNecessary", [] { return UpdatePSifNecessary(nullptr); }},
        {"TEZ_PsGetrowcol", [] { return TEZ_PsGetrowcol(1920, 1, nullptr, nullptr); }},
        {"TEZ_PsGetrowcol column", [&] { return TEZ_PsGetrowcol(1920, 1, &row, nullptr); }},
        {"TEZ_SetPs", [&] { return TEZ_SetPs(handle, nullptr, 10); }},
        {"Get_Registry buffer",
         [] { return Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "CommV", nullptr, "1"); }},
        {"Get_Registry default",
         [&] { return Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "CommV", buffer, nullptr); }},
        {"Get_Registry key",
         [&] { return Get_Registry(nullptr, TEZ_DRIVER_SUBKEY, "CommV", buffer, "1"); }},
        {"Get_Registry value",
         [&] { return Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, nullptr, buffer, "1"); }},
        {"wCloseHandle", [] { return wCloseHandle(nullptr); }},
        {"TEZ_FindCS2Lit screen",
         [] {
             Cs2Result found{};
             return TEZ_FindCS2Lit(nullptr, 1920, nullptr, 0, "DFS", &found);
         }},
        {"TEZ_FindCS2Lit result",
         [&] { return TEZ_FindCS2Lit(screen, 4, nullptr, 0, "DFS", nullptr); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), TEZ_ERR_NULL_ARGUMENT) << c.call;
    EXPECT_EQ(wOpenHandle(nullptr, 0),
              static_cast<uint32_t>(static_cast<int32_t>(TEZ_ERR_FILE_OPEN)));
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(sim_->Requests().empty());
    EXPECT_TRUE(boxes_.empty());
    // The session and its cache are as they were.
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(handle, ' ', &info), TEZ_OK);
    EXPECT_EQ(TEZ_SetPs(handle, screen, sizeof screen - 1), TEZ_OK);
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// A listing that failed half way takes back what it listed, so that the
// next open lists every session once.
TEST_F(RobustTest, RetriedOpenAfterAFailedListingListsEachSessionOnce) {
    StartSim();
    sim_->FailCall(HLLAPI_QUERY_SESSION_STATUS, 3, 9);
    EXPECT_EQ(TEZ_Open(), TEZ_ERR_HLLAPI);
    const SharedTableView table;
    EXPECT_EQ(uint16_t{table->Header.SessionCount}, 0);
    EXPECT_EQ(table->Entries[0].ShortName, '\0');
    EXPECT_EQ(table->Entries[1].ShortName, '\0');
    // The failure stays for TEZ_ExtendedError with handle 0.
    EXPECT_EQ(int16_t{table->Entries[0].ErrRoutine}, TEZ_ROUTINE_INIT);
    EXPECT_EQ(int16_t{table->Entries[0].ErrFunction}, HLLAPI_QUERY_SESSION_STATUS);
    EXPECT_EQ(int16_t{table->Entries[0].ErrCode}, 9);

    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    ASSERT_EQ(uint16_t{table->Header.SessionCount}, 3);
    EXPECT_EQ(std::string({table->Entries[0].ShortName, table->Entries[1].ShortName,
                           table->Entries[2].ShortName}),
              "ACD");
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

// A cursor query that answers a failure is a failure, whatever position
// the emulator wrote.
TEST_F(RobustTest, CursorQueryAnsweringAFailureFailsTheRefresh) {
    env_.SetCommValue("CommVDll", TEZ_FAKE_HLLAPI);
    setenv("FAKE_HLLAPI_LIST", "one", 1);
    setenv("FAKE_HLLAPI_FAIL", "7:9", 1);
    ASSERT_EQ(TEZ_Open(), TEZ_OK);
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_ERR_HLLAPI);
    unsetenv("FAKE_HLLAPI_FAIL");
    unsetenv("FAKE_HLLAPI_LIST");
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, "Error routine:7, hllapi function:7, hllapi returned:9");
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
}

}  // namespace
}  // namespace teztest
