// The wait settings, the single test of the host by wait mode and with the
// CS2 literal, and the polling wait, against the simulated emulator in both
// driver builds.
#include <cstring>

#include "fixture.h"

namespace teztest {
namespace {

using WaitTest = ScreenOpsTest;

struct Settings {
    uint8_t mode;
    uint16_t timeout;
    int16_t position;
    bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os) {
    *os << "mode " << int(s.mode) << " timeout " << s.timeout << " position " << s.position;
}

struct SetWaitCase {
    uint16_t timeout, mode, row, col;
    int16_t result;
    Settings after;  // from mode 1, 10 s, position 5 (row 1, column 5)
};

TEST_P(WaitTest, SetWaitKeepsWhatAFailedConversionLeaves) {
    const SetWaitCase cases[] = {
        {0, 0, 0, 0, TEZ_OK, {0, 546, 5}},               // rows not looked at in mode 0
        {7, 3, 2, 2, TEZ_ERR_BAD_OPTION, {1, 10, 5}},    // nothing changed
        {20, 1, 30, 1, TEZ_ERR_BAD_ROWCOL, {1, 20, 5}},  // mode and time-out set
        {20, 2, 24, 80, TEZ_OK, {2, 20, 1920}},
        {20, 1, 1, 81, TEZ_ERR_BAD_ROWCOL, {1, 20, 5}},
    };
    for (const SetWaitCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.timeout << " " << c.mode << " " << c.row << "," << c.col);
        ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 10, 1, 1, 5), TEZ_OK);
        EXPECT_EQ(Tez().TEZ_PsSetWait(handle_, c.timeout, c.mode, c.row, c.col), c.result);
        EXPECT_EQ((Settings{record_->WaitMode, record_->WaitTimeout, record_->WaitPosition}),
                  c.after);
    }
}

TEST_P(WaitTest, CursorModesWithTheKeyboardFree) {
    // The cursor stands at row 2, column 1.
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 30, 2, 2, 1), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_READY);
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 30, 1, 2, 1), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_NOT_READY);
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 30, 1, 3, 1), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_READY);
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 30, 2, 3, 1), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_NOT_READY);
    EXPECT_EQ(Sim().Requests(kQueryCursor).size(), 4u) << "each cursor mode test asks";
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 30, 0, 0, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_READY);
    EXPECT_EQ(Sim().Requests(kQueryCursor).size(), 4u) << "mode 0 does not";
}

TEST_P(WaitTest, AnOtherInhibitReasonEndsTheWaitAtOnce) {
    Show("oia2");
    EXPECT_EQ(Tez().TEZ_PsWait(handle_), TEZ_ERR_INHIBITED);
    EXPECT_EQ(Sim().Requests(kCopyOia).size(), 1u) << "the time-out is not waited out";
}

TEST_P(WaitTest, TimesOutOnAHostThatNeverAnswers) {
    Show("oia14");
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 1, 0, 0, 0), TEZ_OK);
    const Stopwatch clock;
    EXPECT_EQ(Tez().TEZ_PsWait(handle_), TEZ_ERR_TIMEOUT);
    EXPECT_GE(clock.Ms(), 990);
    EXPECT_LT(clock.Ms(), 10000);
    EXPECT_NE(State().find("keyboard inhibited"), std::string::npos)
        << "the session is left as it is";
    // A few tests at once, then a pause of up to a millisecond between two.
    EXPECT_LE(Sim().Requests(kCopyOia).size(), static_cast<size_t>(50 + clock.Ms() + 10))
        << "the wait pauses";
}

TEST_P(WaitTest, EndsWhenAStateOfTheHostWorkingEnds) {
    // Each state stands for 300 ms, then the host shows "main".
    const std::pair<const char*, const char*> states[] = {
        {"oia7", "89 0x40"}, {"oia15", "96 0x80"}, {"oia17", "92 0x01"}};
    for (const auto& [name, bits] : states) {
        SCOPED_TRACE(name);
        Sim().Load(std::string("screen ") + name + "\n  after 300 -> main\n  oia " + bits +
                   "\n|STILL WORKING\nend\n");
        Show(name);
        EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_NOT_READY);
        EXPECT_EQ(Tez().TEZ_PsWait(handle_), TEZ_WAIT_READY);
        EXPECT_EQ(State().rfind("screen main ", 0), 0u) << State();
    }
}

// The host frees the keyboard with the cursor still at the wait position
// (screen "answered", cursor at row 3) and moves it a second later
// (screen "moved").
TEST_P(WaitTest, ModeZeroEndsAtTheUnlockModeOneWhenTheCursorMoves) {
    Show("ask");
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 10, 0, 0, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, 13, TEZ_KEY_WAIT), TEZ_WAIT_READY);
    EXPECT_EQ(State().rfind("screen answered keyboard free", 0), 0u) << State();

    Show("ask");
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 10, 1, 3, 1), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, 13, TEZ_KEY_WAIT), TEZ_WAIT_READY);
    EXPECT_EQ(State(), "screen moved keyboard free cursor 721");
}

class Cs2WaitTest : public ScreenOpsTest {
protected:
    // Prefix "ABC": the literal "ABCXYZ123" in a protected field of 12 at
    // row 1, its answer field of 4 at column 15 holding "ABC1".
    void EnableCs2(const char* screen) {
        Show(screen);
        std::strcpy(record_->Cs2Prefix, "ABC");
        record_->Cs2PrefixLength = 3;
        record_->Cs2Enabled = 1;
        record_->NeedsRefresh = 1;
        ASSERT_EQ(Tez().UpdatePSifNecessary(record_), TEZ_OK);
        ASSERT_EQ(record_->Cs2LiteralPosition, 2);
        ASSERT_EQ(record_->Cs2LiteralField, 15);
        Sim().ClearLog();
    }
    std::string AnswerField() const { return Sim().ScreenText('A').substr(14, 4); }
};

// "cs2" answers Enter by showing itself again: the host echoes the literal
// into the answer field that the key cleared.
TEST_P(Cs2WaitTest, AnAnsweredScreenIsReady) {
    EnableCs2("cs2");
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, 13, TEZ_KEY_WAIT), TEZ_WAIT_READY);
    EXPECT_EQ(AnswerField(), "ABC1");
    // The answer field was cleared before the key left.
    const auto requests = Sim().Requests();
    size_t cleared = 0, key = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.function == kCopyStringToPs && cleared == 0) cleared = i + 1;
        if (r.function == kSendKey && key == 0) key = i + 1;
    }
    ASSERT_NE(cleared, 0u);
    ASSERT_GT(key, cleared);
    EXPECT_EQ(requests[cleared - 1].rcIn, 15u);
    EXPECT_EQ(requests[cleared - 1].dataIn.substr(0, requests[cleared - 1].lengthIn), "    ");
    EXPECT_EQ(std::string(record_->Cs2SavedLiteral, record_->Cs2SavedLength), "ABCXYZ123   ");
    EXPECT_EQ(record_->Cs2SavedPosition, 2);
}

// "cs2mute" takes the key and frees the keyboard but shows nothing new: the
// same literal with a blank answer field is not an answer.
TEST_P(Cs2WaitTest, TheUnansweredScreenIsNotReady) {
    EnableCs2("cs2mute");
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 1, 0, 0, 0), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, 13, TEZ_KEY_WAIT), TEZ_ERR_TIMEOUT);
    EXPECT_EQ(AnswerField(), "    ");
    EXPECT_NE(State().find("keyboard free"), std::string::npos);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_NOT_READY);
    // Another screen is an answer.
    Sim().SetScreen('A', "done");
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_READY);
}

// A literal marked "DFSDF2" has no answer field: it never holds the wait.
TEST_P(Cs2WaitTest, ALiteralWithoutAnswerFieldDoesNotHoldTheWait) {
    Sim().Load("screen marked\n|]ABCDFSDF2   ]\nend\n");
    Show("marked");
    std::strcpy(record_->Cs2Prefix, "ABC");
    record_->Cs2PrefixLength = 3;
    record_->Cs2Enabled = 1;
    record_->NeedsRefresh = 1;
    ASSERT_EQ(Tez().UpdatePSifNecessary(record_), TEZ_OK);
    Sim().ClearLog();
    ASSERT_EQ(Tez().TEZ_PsSendKey(handle_, 13, 0), TEZ_OK);
    EXPECT_TRUE(Sim().Requests(kCopyStringToPs).empty()) << "no answer field to clear";
    EXPECT_EQ(Tez().TEZ_PsWait(handle_), TEZ_WAIT_READY);
    EXPECT_EQ(record_->Cs2LiteralPosition, 2);
    EXPECT_EQ(record_->Cs2LiteralField, 0);
    EXPECT_EQ(record_->Cs2SavedPosition, 2) << "the same literal at the same place";
}

SCREENOPS_VARIANTS(WaitTest);
SCREENOPS_VARIANTS(Cs2WaitTest);

}  // namespace
}  // namespace teztest
