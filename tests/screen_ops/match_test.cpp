// The search in the cached screen and the test of texts at their places,
// against the simulated emulator in both driver builds.
#include <cstring>

#include "fixture.h"

namespace teztest {
namespace {

using MatchTest = ScreenOpsTest;

struct ScanCase {
    const char* text;
    uint16_t row, col, options;
    int16_t result;
    uint16_t rowAfter, colAfter;
};

TEST_P(MatchTest, ScanFromARowAndColumnOrFromTheCursor) {
    const ScanCase cases[] = {
        {"HELLO", 1, 1, 0, TEZ_FOUND, 1, 14},          {"hello", 1, 1, 0, TEZ_NOT_FOUND, 1, 1},
        {"hello", 1, 1, 0x01, TEZ_FOUND, 1, 14},       {"HELLO", 1, 15, 0, TEZ_NOT_FOUND, 1, 15},
        {"ab c", 1, 1, 0x03, TEZ_FOUND, 2, 1},  // NUL on the screen, blank in the text
        {"AB C", 1, 1, 0x01, TEZ_NOT_FOUND, 1, 1},     {"XY", 24, 79, 0x04, TEZ_FOUND, 24, 79},
        {"XYZ", 24, 79, 0, TEZ_NOT_FOUND, 24, 79},  // longer than the rest: 3, not -129
        {"LAST", 0, 0, 0, TEZ_FOUND, 24, 1},        // from the cursor at 2,1
        {"MAIN", 0, 7, 0, TEZ_NOT_FOUND, 2, 1},     // before the cursor: its place stays
        {"MAIN", 25, 1, 0, TEZ_ERR_BAD_ROWCOL, 25, 1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.row << "," << c.col);
        uint16_t row = c.row, col = c.col;
        EXPECT_EQ(Tez().TEZ_PsScan(handle_, c.text, static_cast<uint16_t>(std::strlen(c.text)),
                                   &row, &col, c.options),
                  c.result);
        EXPECT_EQ(row, c.rowAfter);
        EXPECT_EQ(col, c.colAfter);
    }
}

TEST_P(MatchTest, ScanOnTheWideScreenCountsInRowsOf132) {
    const int16_t wide = Allocate('W');
    uint16_t row = 2, col = 1;
    EXPECT_EQ(Tez().TEZ_PsScan(wide, "SCREEN", 6, &row, &col, 0), TEZ_NOT_FOUND);
    row = 1;
    EXPECT_EQ(Tez().TEZ_PsScan(wide, "SCREEN", 6, &row, &col, 0), TEZ_FOUND);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 6);
}

TEST_P(MatchTest, ScanSeesTheScreenTheHostShowsNow) {
    Sim().SetScreen('A', "welcome");
    uint16_t row = 1, col = 1;
    EXPECT_EQ(Tez().TEZ_PsScan(handle_, "WELCOME", 7, &row, &col, 0), TEZ_FOUND);
}

TEST_P(MatchTest, MatchTakesTheFirstItemAtItsPlace) {
    MatchItem items[] = {
        {"MAIN MENU", 9, 2, 1},  // not there
        {"XYZ", 3, 24, 79},      // only two positions remain: not compared
        {"xy", 2, 24, 79},       // at the last two positions, case folded
        {"LAST", 4, 24, 1},
    };
    MatchRequest request{4, 99, items};
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0x01), TEZ_FOUND);
    EXPECT_EQ(request.MatchedItem, 3);
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_FOUND);
    EXPECT_EQ(request.MatchedItem, 4);
}

TEST_P(MatchTest, MatchRowZeroIsTheCursor) {
    MatchItem items[] = {{"AB", 2, 0, 77}};
    MatchRequest request{1, 0, items};
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_FOUND);
    EXPECT_EQ(request.MatchedItem, 1);
    EXPECT_EQ(items[0].Row, 2);
    EXPECT_EQ(items[0].Col, 1);
}

TEST_P(MatchTest, MatchStopsAtTheFirstItemOffTheScreen) {
    MatchItem items[] = {{"NOPE", 4, 1, 1}, {"MAIN", 4, 1, 81}, {"MAIN", 4, 1, 1}};
    MatchRequest request{3, 99, items};
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_ERR_BAD_ROWCOL);
    EXPECT_EQ(request.MatchedItem, 0);
    request.ItemCount = 0;
    EXPECT_EQ(Tez().TEZ_PsMatch(handle_, &request, 0), TEZ_NOT_FOUND);
}

SCREENOPS_VARIANTS(MatchTest);

}  // namespace
}  // namespace teztest
