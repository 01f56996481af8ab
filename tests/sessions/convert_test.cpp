// Screen index <-> row and column, by the width rule: 132 columns for a
// screen of 3564 positions, 80 for every other size.
#include <gtest/gtest.h>

#include "tez/tez.h"

namespace {

// One call of TEZ_PsGetindex. The expected value is signed because the function returns the index
// and the error code through the same int16_t.
struct IndexCase {
    uint16_t psSize, row, col;
    int16_t expected;  // the index, or TEZ_ERR_BAD_ROWCOL
};

class GetIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(GetIndex, FollowsTheWidthRule) {
    const IndexCase& c = GetParam();
    // Rows, columns and the index count from 1: (row - 1) * width + col, so row 2, column 1 gives
    // 81 at width 80 and 133 at width 132.
    EXPECT_EQ(TEZ_PsGetindex(c.psSize, c.row, c.col), c.expected);
}

// Column 81 must be refused by itself, since the formula would give 81, a valid position of row 2.
// Column 0xFFFF would be -1 as a signed 16-bit number and pass a bare upper limit. Size 0 has no
// rows, so even 1, 1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Edges, GetIndex,
    ::testing::Values(
        IndexCase{1920, 1, 1, 1}, IndexCase{1920, 24, 80, 1920}, IndexCase{1920, 2, 1, 81},
        IndexCase{1920, 1, 81, TEZ_ERR_BAD_ROWCOL}, IndexCase{1920, 1, 0, TEZ_ERR_BAD_ROWCOL},
        IndexCase{1920, 0, 5, TEZ_ERR_BAD_ROWCOL}, IndexCase{1920, 25, 1, TEZ_ERR_BAD_ROWCOL},
        IndexCase{1920, 0xFFFF, 1, TEZ_ERR_BAD_ROWCOL},
        IndexCase{1920, 1, 0xFFFF, TEZ_ERR_BAD_ROWCOL}, IndexCase{3564, 27, 132, 3564},
        IndexCase{3564, 2, 1, 133}, IndexCase{3564, 1, 133, TEZ_ERR_BAD_ROWCOL},
        IndexCase{2560, 2, 1, 81}, IndexCase{2560, 32, 80, 2560},
        IndexCase{2560, 1, 81, TEZ_ERR_BAD_ROWCOL}, IndexCase{0, 1, 1, TEZ_ERR_BAD_ROWCOL}));

// One call of TEZ_PsGetrowcol; for a failing call, row and col hold what the test stored
// beforehand.
struct RowColCase {
    uint16_t psSize;
    int16_t index;
    int16_t result;
    uint16_t row, col;
};

class GetRowCol : public ::testing::TestWithParam<RowColCase> {};

TEST_P(GetRowCol, FollowsTheWidthRule) {
    const RowColCase& c = GetParam();
    // No case yields 777 as a row or column, so finding it afterwards shows that the outputs were
    // left alone.
    uint16_t row = 777, col = 777;
    ASSERT_EQ(TEZ_PsGetrowcol(c.psSize, c.index, &row, &col), c.result);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
}

// Index 133 tells the widths apart: 132 / 80 is 1 with 52 left over, so size 2560 gives row 2,
// column 53, while size 3564 gives row 2, column 1.
INSTANTIATE_TEST_SUITE_P(
    Edges, GetRowCol,
    ::testing::Values(RowColCase{1920, 1, TEZ_OK, 1, 1}, RowColCase{1920, 80, TEZ_OK, 1, 80},
                      RowColCase{1920, 81, TEZ_OK, 2, 1}, RowColCase{1920, 1920, TEZ_OK, 24, 80},
                      RowColCase{3564, 133, TEZ_OK, 2, 1}, RowColCase{3564, 3564, TEZ_OK, 27, 132},
                      RowColCase{2560, 133, TEZ_OK, 2, 53},
                      // Out of range: nothing is stored.
                      RowColCase{1920, 1921, TEZ_ERR_BAD_POSITION, 777, 777},
                      RowColCase{1920, 0, TEZ_ERR_BAD_POSITION, 777, 777},
                      RowColCase{1920, -5, TEZ_ERR_BAD_POSITION, 777, 777}));

TEST(Conversions, RoundTripEveryPositionOfBothWidths) {
    for (uint16_t size : {uint16_t{1920}, uint16_t{3564}}) {
        for (int16_t index = 1; index <= static_cast<int16_t>(size); ++index) {
            uint16_t row = 0, col = 0;
            // ASSERT ends the test at the first bad position; one wrong width would otherwise
            // report thousands of lines.
            ASSERT_EQ(TEZ_PsGetrowcol(size, index, &row, &col), TEZ_OK);
            ASSERT_EQ(TEZ_PsGetindex(size, row, col), index) << size << " " << index;
        }
    }
}

}  // namespace
