// The screen searches (TEZ_PsScan, TEZ_PsMatch) against a plain reading of
// their algorithm over the session's cached screen: random texts, most of
// them taken from the screen with case and blank/NUL swaps, at random rows
// and columns (row 0: the cursor) under random options, in both driver
// builds.  The first difference is printed with its case.
#include <sstream>
#include <string>
#include <vector>

#include "../screen_ops/fixture.h"
#include "scan_reference.h"

namespace teztest {
namespace {

using PsScanProperty = ScreenOpsTest;

constexpr int kWidth = 80, kRows = 24;

struct Place {
    uint16_t row, col;
};
// Turns a 1-based screen position into its row and column, both from 1: position 80 gives 1,80 and
// 81 gives 2,1. The subtraction comes first so that the last column stays on its own row.
Place PlaceOf(int position) {
    return {static_cast<uint16_t>((position - 1) / kWidth + 1),
            static_cast<uint16_t>((position - 1) % kWidth + 1)};
}

TEST_P(PsScanProperty, ScanGivesTheAlgorithmsResults) {
    ASSERT_GE(Tez().TEZ_PsUpdate(handle_, 1), 0);
    const std::string screen(reinterpret_cast<const char*>(record_->PsBuffer), record_->PsLength);
    const int cursor = record_->Cursor;
    // The seed is fixed, so a failing case comes up again on the next run; a draw added or moved
    // changes the cases after it.
    Cases cases(41);
    for (int i = 0; i < 1500; ++i) {
        const std::string text = cases.Text(screen);
        const auto row = static_cast<uint16_t>(cases.Below(kRows + 1));
        const auto col = static_cast<uint16_t>(1 + cases.Below(kWidth));
        const auto options = static_cast<uint16_t>(cases.Below(8));
        // What the algorithm gives.
        const Place from = row == 0 ? PlaceOf(cursor) : Place{row, col};
        uint16_t start = static_cast<uint16_t>((from.row - 1) * kWidth + from.col);
        // The reference overwrites start with an offset that counts the starting position as 1, so
        // the position itself is kept to turn that offset back: first 85 and offset 10 give 94,
        // row 2 column 14.
        const uint16_t first = start;
        // A miss is expected to hand back the resolved starting place, so row 0 comes back as the
        // cursor's row and column.
        Place want = from;
        // A text too long for the rest of the screen also counts as not found: the reference's
        // length error is not passed on.
        int16_t expected = TEZ_NOT_FOUND;
        if (RefBuffScan(screen, record_->PsLength, text, &start, options) == TEZ_FOUND) {
            expected = TEZ_FOUND;
            want = PlaceOf(first + start - 1);
        }
        uint16_t gotRow = row, gotCol = col;
        const int16_t result = Tez().TEZ_PsScan(
            handle_, text.data(), static_cast<uint16_t>(text.size()), &gotRow, &gotCol, options);
        if (result != expected || gotRow != want.row || gotCol != want.col)
            FAIL() << "text \"" << Shown(text) << "\" from " << row << "," << col << " options "
                   << options << ": " << result << " at " << gotRow << "," << gotCol
                   << ", expected " << expected << " at " << want.row << "," << want.col;
    }
}

TEST_P(PsScanProperty, MatchGivesTheAlgorithmsResults) {
    ASSERT_GE(Tez().TEZ_PsUpdate(handle_, 1), 0);
    const std::string screen(reinterpret_cast<const char*>(record_->PsBuffer), record_->PsLength);
    const int cursor = record_->Cursor;
    Cases cases(43);
    for (int i = 0; i < 800; ++i) {
        const size_t count = 1 + cases.Below(4);
        std::vector<std::string> texts;
        std::vector<MatchItem> items;
        for (size_t k = 0; k < count; ++k) texts.push_back(cases.Text(screen));
        // Each item keeps a pointer into its string, so the pointers are taken only after texts
        // has stopped growing; a reallocation would leave them dangling.
        for (size_t k = 0; k < count; ++k) {
            const auto row = static_cast<uint16_t>(cases.Below(kRows + 1));
            items.push_back({texts[k].data(), static_cast<uint16_t>(texts[k].size()), row,
                             static_cast<uint16_t>(1 + cases.Below(kWidth))});
        }
        // Half the items stand where their text was taken from, so matches
        // are frequent.
        for (size_t k = 0; k < count; ++k) {
            if (cases.Below(2) == 0 || texts[k].empty()) continue;
            const size_t at = screen.find(texts[k]);
            if (at == std::string::npos) continue;
            const Place p = PlaceOf(static_cast<int>(at) + 1);
            items[k].Row = p.row;
            items[k].Col = p.col;
        }
        const auto options = static_cast<uint16_t>(cases.Below(8));
        uint16_t wantItem = 0;
        // Items are tried in order and the first match wins; its number counts from 1, which
        // leaves 0 for no match.
        for (size_t k = 0; k < count && wantItem == 0; ++k) {
            const Place at =
                items[k].Row == 0 ? PlaceOf(cursor) : Place{items[k].Row, items[k].Col};
            uint16_t p = static_cast<uint16_t>((at.row - 1) * kWidth + at.col);
            if (record_->PsLength - p + 1 < static_cast<int>(texts[k].size())) continue;
            // Ending the buffer at the text's last byte leaves a single candidate: p 85 with 3
            // bytes gives length 87, room for 3, one comparison. An empty text leaves no room at
            // all and never matches here, unlike in the scan test above.
            if (RefBuffScan(screen, static_cast<uint16_t>(p + texts[k].size() - 1), texts[k], &p,
                            options) == TEZ_FOUND)
                wantItem = static_cast<uint16_t>(k + 1);
        }
        std::ostringstream listed;
        for (size_t k = 0; k < count; ++k)
            listed << " [\"" << Shown(texts[k]) << "\" at " << items[k].Row << "," << items[k].Col
                   << "]";
        // 99 is no possible item number, so a call that leaves MatchedItem unset is noticed, also
        // on a miss, where 0 is expected.
        MatchRequest request{static_cast<uint16_t>(count), 99, items.data()};
        const int16_t result = Tez().TEZ_PsMatch(handle_, &request, options);
        const int16_t expected = wantItem > 0 ? TEZ_FOUND : TEZ_NOT_FOUND;
        if (result != expected || request.MatchedItem != wantItem)
            FAIL() << "items" << listed.str() << " options " << options << ": " << result
                   << " item " << request.MatchedItem << ", expected " << expected << " item "
                   << wantItem;
    }
}

SCREENOPS_VARIANTS(PsScanProperty);

}  // namespace
}  // namespace teztest
