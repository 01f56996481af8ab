// The buffer searches on their own: every option and their combinations at
// the buffer's edges, and the stop options of the list search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tez/tez.h"

namespace {

// Positions count from 1. A hit sets the start word to the offset counted from the old start, not
// from the buffer: "BC" in "ABCABC" from 3 is found at 5 and gives 5 - 3 + 1 = 3. Without a hit
// the word keeps its value.
struct ScanCase {
    const char* name;
    // Strings rather than char pointers, so that a NUL inside counts towards the length passed to
    // the search.
    std::string buffer, text;
    uint16_t start, options;
    int16_t result;
    uint16_t startAfter;  // the start word after the call
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw contents.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class BuffScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BuffScanTest, GivesTheResultAndOffset) {
    const ScanCase& c = GetParam();
    // The parameter is const and the search writes to the start word, so it gets a copy.
    uint16_t start = c.start;
    EXPECT_EQ(TEZ_BuffScan(c.buffer.data(), static_cast<uint16_t>(c.buffer.size()), c.text.data(),
                           static_cast<uint16_t>(c.text.size()), &start, c.options),
              c.result);
    EXPECT_EQ(start, c.startAfter);
}

// The explicit length keeps the NUL and the "C"; without it the string would end after "AB".
const std::string kNul("AB\0C", 4);

// 0x01 folds case, 0x02 lets NUL and blank match each other, 0x04 tries the start position alone.
// "[" and "{" differ by 0x20 just as "A" and "a" do, yet must not fold. An empty text is found up
// to the last position, not found one past it, and is an error at start 0. Case names become test
// names, so they must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Edges, BuffScanTest,
    ::testing::Values(
        ScanCase{"CaseFolded", "ABCDEF", "cd", 1, 0x01, TEZ_FOUND, 3},
        ScanCase{"CaseKept", "ABCDEF", "cd", 1, 0, TEZ_NOT_FOUND, 1},
        ScanCase{"FoldsOnlyCapitals", "A[C", "a{c", 1, 0x01, TEZ_NOT_FOUND, 1},
        ScanCase{"AtTheEnd", "ABCDEF", "EF", 5, 0, TEZ_FOUND, 1},
        ScanCase{"LongerThanTheRest", "ABCDEF", "EF", 6, 0, TEZ_ERR_SCAN_LENGTH, 6},
        ScanCase{"StartZero", "ABCDEF", "A", 0, 0, TEZ_ERR_SCAN_LENGTH, 0},
        ScanCase{"StartZeroEmptyText", "ABCDEF", "", 0, 0, TEZ_ERR_SCAN_LENGTH, 0},
        ScanCase{"BlankMatchesNul", kNul, "AB C", 1, 0x02, TEZ_FOUND, 1},
        ScanCase{"NulMatchesBlank", "AB C", std::string("AB\0C", 4), 1, 0x02, TEZ_FOUND, 1},
        ScanCase{"BlankIsNotNulWithout", kNul, "AB C", 1, 0x01, TEZ_NOT_FOUND, 1},
        ScanCase{"BothOptions", std::string("xab\0cd", 6), "AB C", 1, 0x03, TEZ_FOUND, 2},
        ScanCase{"AnchoredMisses", "ABCDEF", "F", 1, 0x04, TEZ_NOT_FOUND, 1},
        ScanCase{"AnchoredAtLast", "ABCDEF", "F", 6, 0x04, TEZ_FOUND, 1},
        ScanCase{"AnchoredFolded", "ABCDEF", "cd", 3, 0x05, TEZ_FOUND, 1},
        ScanCase{"AnchoredAllOptions", std::string("AB\0", 3), "b ", 2, 0x07, TEZ_FOUND, 1},
        ScanCase{"EmptyTextInside", "ABCDEF", "", 4, 0, TEZ_FOUND, 1},
        ScanCase{"EmptyTextAtLast", "ABCDEF", "", 6, 0, TEZ_FOUND, 1},
        ScanCase{"EmptyTextAfterTheEnd", "ABCDEF", "", 7, 0, TEZ_NOT_FOUND, 7},
        ScanCase{"WholeBuffer", "ABCDEF", "ABCDEF", 1, 0, TEZ_FOUND, 1},
        ScanCase{"OffsetFromStart", "ABCABC", "BC", 3, 0, TEZ_FOUND, 3},
        ScanCase{"UnknownBitsIgnored", "ABCDEF", "cd", 1, 0x01 | 0x20 | 0x40 | 0x100, TEZ_FOUND,
                 3}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A null text is refused only if its length is above zero. The last call may write the start word,
// so the check of its value comes before it.
TEST(BuffScan, NullPointersChangeNothing) {
    uint16_t start = 1;
    EXPECT_EQ(TEZ_BuffScan(nullptr, 3, "A", 1, &start, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_BuffScan("ABC", 3, nullptr, 1, &start, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_BuffScan("ABC", 3, "A", 1, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(TEZ_BuffScan("ABC", 3, nullptr, 0, &start, 0), TEZ_FOUND) << "no text to read";
}

// Three items, of which the second is not in the buffer.
class ScanExtendedTest : public ::testing::Test {
protected:
    // 99 and 77 are marks: a value still standing shows that the search did not write it, whereas
    // a missing item gets 0. The list takes the vector's address after the assignment, which may
    // have moved the storage.
    void SetUp() override {
        items_ = {ScanItem{"CD", 2, 1, 99}, ScanItem{"ZZ", 2, 1, 99}, ScanItem{"EF", 2, 1, 99}};
        list_.ItemCount = 3;
        list_.FoundCount = 77;
        list_.Items = items_.data();
    }
    int16_t Scan(uint16_t options) { return TEZ_ScanExtended(kBuffer, 6, &list_, options); }
    std::vector<uint16_t> Found() const {
        std::vector<uint16_t> out;
        for (const ScanItem& i : items_) out.push_back(i.FoundIndex);
        return out;
    }

    static constexpr const char* kBuffer = "ABCDEF";
    std::vector<ScanItem> items_;
    ScanList list_{};
};

// One hit is enough for TEZ_FOUND; the missing item only lowers the count.
TEST_F(ScanExtendedTest, SearchesEveryItem) {
    EXPECT_EQ(Scan(0), TEZ_FOUND);
    EXPECT_EQ(list_.FoundCount, 2);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{3, 0, 5}));
}

// The result is that of the item that stopped the search, so it is TEZ_NOT_FOUND although "CD" was
// found and counted.
TEST_F(ScanExtendedTest, StopsAtTheFirstMissingItem) {
    EXPECT_EQ(Scan(0x40), TEZ_NOT_FOUND);
    EXPECT_EQ(list_.FoundCount, 1);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{3, 0, 99})) << "the third item is left as it was";
}

TEST_F(ScanExtendedTest, StopsAtTheFirstFoundItem) {
    EXPECT_EQ(Scan(0x20), TEZ_FOUND);
    EXPECT_EQ(list_.FoundCount, 1);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{3, 99, 99}));
}

// At 4 the buffer holds "DE", so "EF" misses there although it stands one position further on.
TEST_F(ScanExtendedTest, AnchoredItemsAreTriedOnlyAtTheirStart) {
    items_[0].StartIndex = 3;  // CD at 3
    items_[2].StartIndex = 4;  // EF is at 5, not 4
    EXPECT_EQ(Scan(0x04), TEZ_FOUND);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{3, 0, 0}));
}

// Unlike TEZ_BuffScan, which returns TEZ_ERR_SCAN_LENGTH for such starts, the list search treats
// the item as missing and writes 0.
TEST_F(ScanExtendedTest, ItemsThatDoNotFitAreNotFound) {
    items_[0].StartIndex = 0;  // before the buffer
    items_[2].StartIndex = 6;  // EF does not fit after 6
    EXPECT_EQ(Scan(0), TEZ_NOT_FOUND);
    EXPECT_EQ(list_.FoundCount, 0);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{0, 0, 0}));
    // "AB" would be found, so its remaining 99 proves that the search ended at the first item. The
    // third mark is renewed because the scan above overwrote it with 0.
    items_[1] = ScanItem{"AB", 2, 1, 99};
    items_[2].FoundIndex = 99;
    EXPECT_EQ(Scan(0x40), TEZ_NOT_FOUND) << "the first item already stops it";
    EXPECT_EQ(Found(), (std::vector<uint16_t>{0, 99, 99}));
}

// FoundIndex counts from the buffer's beginning: "de" searched from 2 gives 4, where TEZ_BuffScan
// would give 3.
TEST_F(ScanExtendedTest, FoldsCaseAcrossItems) {
    items_[1] = ScanItem{"de", 2, 2, 0};
    EXPECT_EQ(Scan(0x01), TEZ_FOUND);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{3, 4, 5}));
}

// The null text is in the last item, yet the first one keeps its 99: the whole list is checked
// before any result is written.
TEST_F(ScanExtendedTest, NullPointersChangeNothing) {
    EXPECT_EQ(TEZ_ScanExtended(nullptr, 6, &list_, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_ScanExtended(kBuffer, 6, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    items_[2].Text = nullptr;
    EXPECT_EQ(Scan(0), TEZ_ERR_NULL_ARGUMENT);
    list_.Items = nullptr;
    EXPECT_EQ(Scan(0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(list_.FoundCount, 77);
    EXPECT_EQ(Found(), (std::vector<uint16_t>{99, 99, 99}));
}

}  // namespace
