// Confirmation: the waits, the text search and when the failure routine is
// called, against the simulated emulator in both driver builds.
#include "fixture.h"

namespace teztest {
namespace {

// A global counter, because the routine handed to TEZ_Confirm takes no argument that could carry
// one.
int g_failures = 0;
void TEZAPI CountFailure() { ++g_failures; }

class ConfirmTest : public ScreenOpsTest {
protected:
    void SetUp() override {
        // Reset for each test, since the counter outlives the fixture object.
        g_failures = 0;
        ScreenOpsTest::SetUp();
    }
};

TEST_P(ConfirmTest, ABusyHostCallsTheRoutineOnceAndTimesOut) {
    Show("oia14");
    const Stopwatch clock;
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 0, "", 1, &CountFailure), TEZ_ERR_TIMEOUT);
    // Allows the one-second wait to measure up to 10 ms short.
    EXPECT_GE(clock.Ms(), 990);
    EXPECT_EQ(g_failures, 1);
}

TEST_P(ConfirmTest, ATextThatNeverAppearsTimesOutWithoutTheRoutine) {
    const Stopwatch clock;
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 1, "NOT THERE", 1, &CountFailure), TEZ_ERR_TIMEOUT);
    EXPECT_GE(clock.Ms(), 990);
    // The host was ready and just the text was missing, so the call times out without the routine,
    // unlike the busy host above.
    EXPECT_EQ(g_failures, 0);
}

TEST_P(ConfirmTest, WaitsForATextThatAppearsAfterTheUnlock) {
    Show("soon");  // "Request done" 300 ms later, the keyboard free meanwhile
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 1, "REQUEST DONE", 10, &CountFailure), TEZ_WAIT_READY);
    // rfind with position 0 returns 0 exactly when the state begins with this text.
    EXPECT_EQ(State().rfind("screen arrived ", 0), 0u) << State();
    EXPECT_EQ(g_failures, 0);
}

TEST_P(ConfirmTest, WaitsForTheHostToAnswerAKey) {
    Show("ask");
    ASSERT_EQ(Tez().TEZ_PsSendKey(handle_, 13, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 1, "answered", 10, nullptr), TEZ_WAIT_READY);
    // With the search switched off, a null text and a null routine are both accepted.
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 0, nullptr, 10, nullptr), TEZ_WAIT_READY);
}

TEST_P(ConfirmTest, ANullTextIsAnEmptyText) {
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 1, nullptr, 1, &CountFailure), TEZ_WAIT_READY);
    EXPECT_EQ(g_failures, 0);
}

TEST_P(ConfirmTest, AFailingTestEndsAtOnceWithTheRoutine) {
    EXPECT_EQ(Tez().TEZ_Confirm(99, 0, "", 5, &CountFailure), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(g_failures, 1);
    Show("oia2");
    EXPECT_EQ(Tez().TEZ_Confirm(handle_, 1, "MAIN", 5, &CountFailure), TEZ_ERR_INHIBITED);
    EXPECT_EQ(g_failures, 2);
    // A single status copy shows that the inhibited state ended the call at once instead of being
    // polled for the five seconds.
    EXPECT_EQ(Sim().Requests(kCopyOia).size(), 1u);
}

SCREENOPS_VARIANTS(ConfirmTest);

}  // namespace
}  // namespace teztest
