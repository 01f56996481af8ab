// The cursor, the status line, the lock state and the screen query against
// the simulated emulator, in both driver builds.
#include <cstring>
#include <functional>

#include "fixture.h"

namespace teztest {
namespace {

using CursorTest = ScreenOpsTest;

// The position becomes row (p - 1) / width + 1 and column (p - 1) % width + 1. On 80 columns 81
// gives row 2, column 1; on the 132-column session the same place is 133.
TEST_P(CursorTest, GetCursorConvertsByTheScreenWidth) {
    uint16_t row = 0, col = 0;
    EXPECT_EQ(Tez().TEZ_PsGetCursor(handle_, &row, &col), TEZ_OK);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(record_->Cursor, 81);
    EXPECT_EQ(Sim().Requests(kQueryCursor).size(), 1u);

    const int16_t wide = Allocate('W');
    EXPECT_EQ(Tez().TEZ_PsGetCursor(wide, &row, &col), TEZ_OK);
    EXPECT_EQ(Record(wide)->Cursor, 133);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
}

TEST_P(CursorTest, GetCursorKeepsTheEmulatorsPositionWithoutARefresh) {
    ASSERT_EQ(Tez().TEZ_PsSetCursor(handle_, 24, 80), TEZ_OK);
    // Drops the requests of SetCursor, so that the last check sees those of GetCursor alone.
    Sim().ClearLog();
    uint16_t row = 0, col = 0;
    EXPECT_EQ(Tez().TEZ_PsGetCursor(handle_, &row, &col), TEZ_OK);
    // 1920 is the last position and a multiple of 80, so dividing without first subtracting 1
    // would give row 25.
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 80);
    EXPECT_TRUE(Sim().Requests(kCopyPs).empty());
}

struct SetCase {
    char session;
    uint16_t row, col;
    int16_t result;
    // For a refused place this is the position the screen started with, 81 or 133.
    int cursorAfter;  // the emulator's cursor after the call
};

TEST_P(CursorTest, SetCursorMovesOnlyToPlacesOnTheScreen) {
    const int16_t wide = Allocate('W');
    // Row 0 means the current cursor and ignores the column, so 0,99 succeeds and stays at 81.
    // Otherwise row and column count from 1 and are held to the size of that session: column 81 is
    // refused on A, while W takes 132 (132 + 132 = 264) and refuses 133.
    const SetCase cases[] = {
        {'A', 3, 5, TEZ_OK, 165},
        {'A', 0, 99, TEZ_OK, 81},
        {'A', 1, 81, TEZ_ERR_BAD_ROWCOL, 81},
        {'A', 25, 1, TEZ_ERR_BAD_ROWCOL, 81},
        {'A', 1, 0, TEZ_ERR_BAD_ROWCOL, 81},
        {'W', 2, 132, TEZ_OK, 264},
        {'W', 27, 133, TEZ_ERR_BAD_ROWCOL, 133},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session << " " << c.row << "," << c.col);
        const int16_t h = c.session == 'A' ? handle_ : wide;
        // Shows the screen afresh for each case, so that the cursor is back at its start and the
        // log holds no move from the case before.
        Show(c.session == 'A' ? "main" : "wide", c.session);
        EXPECT_EQ(Tez().TEZ_PsSetCursor(h, c.row, c.col), c.result);
        EXPECT_EQ(SimCursor(c.session), c.cursorAfter);
        const auto sets = Sim().Requests(kSetCursor);
        if (c.result == TEZ_OK) {
            // Row 0 also sends one request, with the current position.
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].rcIn, static_cast<uint32_t>(c.cursorAfter));
            EXPECT_EQ(Record(h)->Cursor, c.cursorAfter);
        } else {
            EXPECT_TRUE(sets.empty()) << "the emulator is not asked";
        }
    }
}

TEST_P(CursorTest, SetCursorPassesTheDriversRefusal) {
    Sim().FailCall(kSetCursor, 1, 9);
    EXPECT_EQ(Tez().TEZ_PsSetCursor(handle_, 3, 5), TEZ_ERR_HLLAPI);
    // The cached cursor moves only after the driver has accepted the new place.
    EXPECT_EQ(record_->Cursor, 81) << "Cursor unchanged";
}

TEST_P(CursorTest, StatusLineOfFiftyBytes) {
    char buffer[200];
    // A known filler, so that a byte written past the requested length shows up.
    std::memset(buffer, 0x55, sizeof buffer);
    uint16_t length = 50;
    EXPECT_EQ(Tez().TEZ_PsGetStatusLine(handle_, buffer, &length), TEZ_OK);
    EXPECT_EQ(length, 50);
    EXPECT_EQ(std::string(buffer + 1, 4), "3270") << "display characters";
    EXPECT_EQ(buffer[50], 0x55) << "nothing beyond the length";
}

TEST_P(CursorTest, StatusLineIsAtMost102Bytes) {
    char buffer[200];
    std::memset(buffer, 0x55, sizeof buffer);
    uint16_t length = 200;
    EXPECT_EQ(Tez().TEZ_PsGetStatusLine(handle_, buffer, &length), TEZ_OK);
    EXPECT_EQ(length, 102);
    const std::vector<uint8_t> oia = Sim().Oia('A');
    // From byte 80 on the result must equal the simulator's own status bytes one for one.
    for (int i = 80; i < 102; ++i) EXPECT_EQ(static_cast<uint8_t>(buffer[i]), oia[i]) << i;
    for (int i = 102; i < 200; ++i) ASSERT_EQ(buffer[i], 0x55) << "the driver was asked for 102";
}

TEST_P(CursorTest, StatusLineFailureGivesOneAndKeepsTheLength) {
    Sim().FailCall(kCopyOia, 1, 9);
    char buffer[80];
    uint16_t length = 80;
    // A failed status copy is reported as TEZ_SCREEN_BLANK, not as TEZ_ERR_HLLAPI, which SetCursor
    // returns for the same driver code 9.
    EXPECT_EQ(Tez().TEZ_PsGetStatusLine(handle_, buffer, &length), TEZ_SCREEN_BLANK);
    EXPECT_EQ(length, 80);
}

TEST_P(CursorTest, QueryOfAFreshSessionAndAfterWaitSettings) {
    PsQueryInfo info;
    // Filled with a nonzero pattern, so that the zeros expected below, Reserved2 among them, must
    // have been written by the call.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(Tez().TEZ_PsQuery(handle_, &info), TEZ_OK);
    EXPECT_EQ(info.QueryWaitMode, 0);
    EXPECT_EQ(info.QueryWaitTimeout, 30);
    EXPECT_EQ(info.QueryWaitPosition, 0);
    EXPECT_EQ(info.Reserved2, 0);
    EXPECT_EQ(info.QueryCursor, 81);
    EXPECT_EQ(info.QueryPsLength, 1920);
    EXPECT_EQ(info.QueryFieldCount, record_->FieldCount);
    EXPECT_GT(info.QueryFieldCount, 0);

    // The arguments are timeout 5, mode 2, row 3 and column 4; the query gives the place back as
    // one position, 2 * 80 + 4 = 164.
    ASSERT_EQ(Tez().TEZ_PsSetWait(handle_, 5, 2, 3, 4), TEZ_OK);
    ASSERT_EQ(Tez().TEZ_PsQuery(handle_, &info), TEZ_OK);
    EXPECT_EQ(info.QueryWaitMode, 2);
    EXPECT_EQ(info.QueryWaitTimeout, 5);
    EXPECT_EQ(info.QueryWaitPosition, 164);
}

struct OiaCase {
    const char* screen;
    int16_t locked;  // TEZ_PsLockedStatus
    uint16_t reason;
    int16_t test;  // TEZ_PsTWait in wait mode 0
};

// Each OIA state the waits tell apart, by both calls.
TEST_P(CursorTest, LockStateAndHostTestOfEachOiaState) {
    // The two calls do not map onto each other. oia15 counts as unlocked, yet the host test says
    // not ready; oia17 and oia2 are both locked for another reason, but just oia2 turns the test
    // into an error.
    const OiaCase cases[] = {
        {"main", TEZ_UNLOCKED, 0, TEZ_WAIT_READY},
        {"oia7", TEZ_LOCKED_WAIT, 7, TEZ_WAIT_NOT_READY},
        {"oia14", TEZ_LOCKED_WAIT, 14, TEZ_WAIT_NOT_READY},
        {"oia17", TEZ_LOCKED_OTHER, 17, TEZ_WAIT_NOT_READY},
        {"oia15", TEZ_UNLOCKED, 15, TEZ_WAIT_NOT_READY},
        {"oia2", TEZ_LOCKED_OTHER, 2, TEZ_ERR_INHIBITED},
    };
    for (const OiaCase& c : cases) {
        SCOPED_TRACE(c.screen);
        Show(c.screen);
        // A value no case expects, so that the reason 0 of the unlocked screen has to be stored by
        // the call. The host address passed below is null, which this call allows.
        uint16_t reason = 999;
        EXPECT_EQ(Tez().TEZ_PsLockedStatus(handle_, &reason, nullptr), c.locked);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(Tez().TEZ_PsTWait(handle_), c.test);
    }
}

TEST_P(CursorTest, LockedStatusMarksAChangedScreenStale) {
    uint16_t reason = 0, host = 0;
    // Uses up the change that showing the first screen left behind, so that the next call can
    // report an unchanged host.
    ASSERT_EQ(Tez().TEZ_PsLockedStatus(handle_, &reason, &host), TEZ_UNLOCKED);
    // Cleared by hand, so that the later checks show whether the call itself sets the mark.
    record_->NeedsRefresh = 0;
    ASSERT_EQ(Tez().TEZ_PsLockedStatus(handle_, &reason, &host), TEZ_UNLOCKED);
    EXPECT_EQ(host & 1, 0);
    EXPECT_EQ(record_->NeedsRefresh, 0);
    Sim().SetScreen('A', "done");
    ASSERT_EQ(Tez().TEZ_PsLockedStatus(handle_, &reason, &host), TEZ_UNLOCKED);
    // Bit 0 of the host value reports the change, and the same call marks the cached screen as
    // stale.
    EXPECT_EQ(host & 1, 1);
    EXPECT_EQ(record_->NeedsRefresh, 1);
}

// A null address where a call needs one: -180, and nothing reaches the
// emulator.
TEST_P(CursorTest, NullAddressesAreRefusedBeforeAnythingElse) {
    uint16_t a = 0, b = 0;
    char buffer[10];
    // Claims one item but has no item array; the request below has an array whose item lacks its
    // text. Both count as null addresses, although the request pointer itself is valid.
    MatchRequest noItems{1, 0, nullptr};
    MatchItem nullText{nullptr, 2, 1, 1};
    MatchRequest nullTextRequest{1, 0, &nullText};
    // Kept as deferred calls so that one loop checks them all, and the index printed on a failure
    // tells which one it was.
    const std::vector<std::function<int16_t()>> calls = {
        [&] { return Tez().TEZ_PsGetCursor(handle_, nullptr, &b); },
        [&] { return Tez().TEZ_PsGetCursor(handle_, &a, nullptr); },
        [&] { return Tez().TEZ_PsGetStatusLine(handle_, nullptr, &a); },
        [&] { return Tez().TEZ_PsGetStatusLine(handle_, buffer, nullptr); },
        [&] { return Tez().TEZ_PsQuery(handle_, nullptr); },
        [&] { return Tez().TEZ_PsLockedStatus(handle_, nullptr, &b); },
        [&] { return Tez().TEZ_PsScan(handle_, nullptr, 1, &a, &b, 0); },
        [&] { return Tez().TEZ_PsScan(handle_, "A", 1, nullptr, &b, 0); },
        [&] { return Tez().TEZ_PsScan(handle_, "A", 1, &a, nullptr, 0); },
        [&] { return Tez().TEZ_PsMatch(handle_, nullptr, 0); },
        [&] { return Tez().TEZ_PsMatch(handle_, &noItems, 0); },
        [&] { return Tez().TEZ_PsMatch(handle_, &nullTextRequest, 0); },
    };
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), TEZ_ERR_NULL_ARGUMENT) << i;
    // Checked once after all the calls, so a single request from any of them fails the test.
    EXPECT_TRUE(Sim().Requests().empty());
}

// The calls that change the screen or rely on it refuse a Reserved session;
// the plain queries serve it.
TEST_P(CursorTest, ReservedSessionsAreRefusedByTheCallsThatNeedThemNot) {
    // Written straight into the session record, and set back to ready at the end, before the
    // fixture takes the session down.
    record_->Status = TEZ_STATUS_RESERVED;
    MatchItem items[] = {{"MAIN", 4, 1, 1}};
    MatchRequest request{1, 0, items};
    uint16_t row = 0, col = 0;
    EXPECT_EQ(Tez().TEZ_PsSetCursor(handle_, 3, 5), TEZ_ERR_SESSION_RESERVED);
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_ERR_SESSION_RESERVED);
    EXPECT_EQ(Tez().TEZ_PsSendKey(handle_, 13, 0), TEZ_ERR_SESSION_RESERVED);
    // The refusal must come before the driver is asked, so the log is checked as well as the code.
    EXPECT_TRUE(Sim().Requests(kSetCursor).empty());
    EXPECT_TRUE(Sim().Requests(kSendKey).empty());
    EXPECT_EQ(Tez().TEZ_PsGetCursor(handle_, &row, &col), TEZ_OK);
    EXPECT_EQ(Tez().TEZ_PsTWait(handle_), TEZ_WAIT_READY);
    record_->Status = TEZ_STATUS_READY;
}

// Creates the parameterized tests for the driver builds; without it the TEST_P bodies above would
// have no instances to run.
SCREENOPS_VARIANTS(CursorTest);

}  // namespace
}  // namespace teztest
