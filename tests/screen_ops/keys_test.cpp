// Pressing keys: reset, the cursor at the wait position, the wait for the
// answer, a logon as an application does it, against the simulated
// emulator in both driver builds.
#include "fixture.h"

namespace teztest {
namespace {

using KeysTest = ScreenOpsTest;

constexpr uint16_t kEnter = 13, kLiteral = 127;

TEST_P(KeysTest, ALockedKeyboardRefusesTheKeyUnlessResetFirst) {
    Show("picky");
    Sim().TypeKeys('A', "@3");  // the host rejects PF3: input inhibited until Reset
    ASSERT_NE(State().find("keyboard inhibited"), std::string::npos);
    record_->NeedsRefresh = 0;
    Sim().ClearLog();

    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, 0), TEZ_ERR_BUSY);
    EXPECT_EQ(record_->NeedsRefresh, 0) << "only an accepted key marks the screen stale";
    EXPECT_TRUE(KeysSent().empty());

    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, TEZ_KEY_RESET), TEZ_OK);
    EXPECT_EQ(KeysSent(), (std::vector<std::string>{"@R", "@E"}));
    EXPECT_EQ(record_->NeedsRefresh, 1);
    EXPECT_EQ(Tez().TEZ_PsWait(handle_), TEZ_WAIT_READY);
    EXPECT_EQ(State().rfind("screen done ", 0), 0u) << State();
}

TEST_P(KeysTest, KeysOutsideTheTableReachTheDriverAndAreRefused) {
    record_->NeedsRefresh = 0;
    for (uint16_t key : {kLiteral, uint16_t{62}}) {
        EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, key, 0), TEZ_ERR_BAD_KEY) << key;
    }
    EXPECT_TRUE(KeysSent().empty());
    EXPECT_EQ(record_->NeedsRefresh, 0);
}

TEST_P(KeysTest, WaitModeOnePutsTheCursorAtTheWaitPositionFirst) {
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 10, 1, 5, 7), TEZ_OK);
    ASSERT_EQ(Tez().TEZ_PsSetCursor(handle_, 20, 20), TEZ_OK);
    Sim().ClearLog();
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, 0), TEZ_OK);
    const auto requests = Sim().Requests();
    int lastSetCursor = -1;
    for (const auto& r : requests) {
        if (r.function == kSetCursor) lastSetCursor = static_cast<int>(r.rcIn);
        if (r.function == kSendKey) break;
    }
    EXPECT_EQ(lastSetCursor, 327) << "row 5, column 7 when the key left";
}

TEST_P(KeysTest, WaitOptionGivesTheWaitsResult) {
    Show("main");
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, TEZ_KEY_WAIT), TEZ_WAIT_READY);
    EXPECT_NE(State().find("keyboard free"), std::string::npos);

    Show("slow");  // answers after 2.5 s
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 1, 0, 0, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, TEZ_KEY_WAIT), TEZ_ERR_TIMEOUT);
    EXPECT_NE(State().find("keyboard busy"), std::string::npos);
}

// What an application does to log on: type the user id and password, press
// Enter and wait, recognise the next screen.
TEST_P(KeysTest, LogOn) {
    Show("logon");
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 10, 1, 3, 1), TEZ_OK);
    uint16_t length = 5;
    ASSERT_EQ(Tez().TEZ_PsPutData(handle_, 1, 11, "ALICE", &length, 0), TEZ_OK);
    length = 6;
    ASSERT_EQ(Tez().TEZ_PsPutData(handle_, 2, 11, "SECRET", &length, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, kEnter, TEZ_KEY_WAIT), TEZ_WAIT_READY);

    MatchItem items[] = {{"USERID", 6, 1, 1}, {"WELCOME ALICE", 13, 1, 1}};
    MatchRequest request{2, 0, items};
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_FOUND);
    EXPECT_EQ(request.MatchedItem, 2);
    EXPECT_EQ(KeysSent(), std::vector<std::string>{"@E"});
    const auto sets = Sim().Requests(kSetCursor);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().rcIn, 161u) << "the cursor stood at the wait position";
}

SCREENOPS_VARIANTS(KeysTest);

}  // namespace
}  // namespace teztest
