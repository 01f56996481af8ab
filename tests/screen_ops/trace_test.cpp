// The API trace records of the screen operations: each call's number with
// the session letter, the cursor record of row 0, one record per test of a
// wait, and the confirmation's record 49 with its text and no session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sessions/fixture.h"
#include "../trace/trace_reader.h"

namespace {

using Records = std::vector<std::string>;

// Tests compare only the records written after SetUp: skip_ holds the number of API records
// already in the file, and Since() starts reading there.
class ScreenTrace : public teztest::TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here.
        if (HasFatalFailure()) return;
        // The directories must be set before TEZ_Trace starts the trace.
        Env().SetProductValue("Dir", Env().Dir());
        Env().SetCommValue("TraceDir", Env().Path("trace.out"));
        handle_ = Allocate('A');
        const int16_t r = TEZ_Trace(1);
        ASSERT_TRUE(r == TEZ_OK || r == TEZ_TRACE_PARTIAL) << r;
        skip_ = teztest::TraceFile::Read(Env().Path("trace.out")).Api().size();
    }
    // Runs after a failed SetUp too; the trace call comes while the task still exists.
    void TearDown() override {
        TEZ_Trace(2);
        TaskTest::TearDown();
    }

    // "number:letter" of each API record since SetUp, with the data as
    // "=text".
    Records Since() const {
        // The file is read afresh on each call, so records written since the last one are
        // included.
        const auto api = teztest::TraceFile::Read(Env().Path("trace.out")).Api();
        Records out;
        for (size_t k = skip_; k < api.size(); ++k) {
            // A record without a session has a blank as its letter, hence "49: " in the
            // confirmation test; empty data adds no "=".
            std::string s = std::to_string(api[k].h.FuncNo) + ":" + api[k].h.Tag;
            if (!api[k].data.empty())
                s += "=" + std::string(api[k].data.begin(), api[k].data.end());
            out.push_back(s);
        }
        return out;
    }

    int16_t handle_ = 0;
    size_t skip_ = 0;
};

// Eleven session calls give thirteen records: the match at row 0 adds 8 for the cursor, and
// TEZ_PsWait writes 17 and then 18 for its single test. TEZ_BuffScan has no session and adds none.
TEST_F(ScreenTrace, EachCallWritesItsNumber) {
    uint16_t row = 0, col = 0, reason = 0;
    char line[80];
    uint16_t length = sizeof line;
    PsQueryInfo info{};
    MatchItem items[] = {{"HELLO", 5, 0, 0}};
    MatchRequest request{1, 0, items};
    EXPECT_EQ(TEZ_PsGetCursor(handle_, &row, &col), TEZ_OK);
    // Puts the cursor on "HELLO", which the match at row 0 further down relies on.
    EXPECT_EQ(TEZ_PsSetCursor(handle_, 2, 21), TEZ_OK);
    EXPECT_EQ(TEZ_PsGetStatusLine(handle_, line, &length), TEZ_OK);
    EXPECT_EQ(TEZ_PsQuery(handle_, &info), TEZ_OK);
    EXPECT_EQ(TEZ_PsLockedStatus(handle_, &reason, nullptr), TEZ_UNLOCKED);
    row = 1;
    col = 1;
    EXPECT_EQ(TEZ_PsScan(handle_, "HELLO", 5, &row, &col, 0), TEZ_FOUND);
    EXPECT_EQ(TEZ_PsMatch(handle_, &request, 0), TEZ_FOUND) << "row 0: at the cursor";
    // In mode 0 with the keyboard free the first test succeeds, which keeps the number of 18
    // records fixed.
    EXPECT_EQ(TEZ_PsSetWait(handle_, 1, 0, 0, 0), TEZ_OK);
    EXPECT_EQ(TEZ_PsTWait(handle_), TEZ_WAIT_READY);
    EXPECT_EQ(TEZ_PsWait(handle_), TEZ_WAIT_READY);
    EXPECT_EQ(TEZ_PsSendKey(handle_, 6, 0), TEZ_OK);
    uint16_t start = 1;
    EXPECT_EQ(TEZ_BuffScan("AB", 2, "B", 1, &start, 0), TEZ_FOUND);
    EXPECT_EQ(Since(), (Records{"8:A", "9:A", "10:A", "28:A", "29:A", "14:A", "11:A", "8:A", "15:A",
                                "18:A", "17:A", "18:A", "16:A"}));
}

// Both calls write record 49, even the one whose handle is refused. The accepted one also searches
// the screen and so leaves a 14 with the session's letter.
TEST_F(ScreenTrace, ConfirmWritesItsTextWithoutASession) {
    EXPECT_EQ(TEZ_Confirm(handle_, 1, "HELLO", 1, nullptr), TEZ_WAIT_READY);
    EXPECT_EQ(TEZ_Confirm(99, 0, nullptr, 1, nullptr), TEZ_ERR_BAD_HANDLE);
    const Records records = Since();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "49: =HELLO");
    EXPECT_EQ(records.back(), "49: ")
        << "a null text is empty; a refused handle writes no test record";
    EXPECT_NE(std::find(records.begin(), records.end(), "14:A"), records.end()) << "the search";
}

}  // namespace
