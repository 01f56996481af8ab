// The CS2 literal search over a screen copy and its field table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tez/tez.h"

namespace {

// The two attributes differ in the single bit 0x20, which marks a protected field on a 3270
// screen.
constexpr uint8_t kProtected = 0xE0;
constexpr uint8_t kInput = 0xC0;

// A screen of blanks with fields placed on it, and its field table.
class Screen {
public:
    explicit Screen(uint16_t size) : bytes_(size, ' ') {}

    // Positions count from 1: the attribute byte goes to index attrPos - 1 and the text starts at
    // the position after it. Call it in ascending order of attrPos, as Table() measures each field
    // to the one added next, and keep the text inside the screen, or the string grows.
    Screen& Field(uint16_t attrPos, uint8_t attr, const std::string& text) {
        bytes_[attrPos - 1] = static_cast<char>(attr);
        bytes_.replace(attrPos, text.size(), text);
        fields_.push_back(FieldEntry{attrPos, attr, 0, 0});
        return *this;
    }

    // The table with each field running up to the next one (the last to
    // the end of the screen).
    std::vector<FieldEntry> Table() const {
        // Works on a copy, so the lengths are computed anew for each search and more fields can
        // still be added afterwards.
        std::vector<FieldEntry> table = fields_;
        for (size_t k = 0; k < table.size(); ++k) {
            // For the last field a byte just behind the screen serves as the next one: at 1908 of
            // 1920 the length is 1921 - 1908 - 1 = 12.
            const uint16_t next = k + 1 < table.size() ? table[k + 1].AttrPos
                                                       : static_cast<uint16_t>(bytes_.size() + 1);
            table[k].FieldLength = static_cast<uint16_t>(next - table[k].AttrPos - 1);
        }
        return table;
    }

    int16_t Find(const char* prefix, Cs2Result* result) const {
        // The table must be a named variable, because the search gets a bare pointer into it.
        const std::vector<FieldEntry> table = Table();
        return TEZ_FindCS2Lit(bytes_.data(), static_cast<uint16_t>(bytes_.size()), table.data(),
                              static_cast<uint16_t>(table.size()), prefix, result);
    }

private:
    std::string bytes_;
    std::vector<FieldEntry> fields_;
};

// A protected field of 12 positions at 100, then an input field of 4 at
// 113, then a protected field at 118.
Screen Pair(const std::string& literal, const std::string& answer, uint8_t answerAttr = kInput) {
    Screen screen(1920);
    // The gaps fix the lengths: 113 - 100 - 1 = 12 for the literal and 118 - 113 - 1 = 4 for the
    // answer. A shorter text leaves blanks behind it, so "ABCXYZ123" ends in three.
    screen.Field(100, kProtected, literal)
        .Field(113, answerAttr, answer)
        .Field(118, kProtected, "X");
    return screen;
}

// One variation of the screen built by Pair. An answerPos of 0 with TEZ_OK means a literal found
// without an answer field.
struct PairCase {
    const char* name;
    const char* literal;
    const char* answer;
    uint8_t answerAttr;
    int16_t result;
    uint16_t answerPos;
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class LiteralPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(LiteralPair, IsFoundOrNot) {
    const PairCase& c = GetParam();
    Cs2Result result{};
    ASSERT_EQ(Pair(c.literal, c.answer, c.answerAttr).Find("ABC", &result), c.result);
    // When nothing is found, the test makes no demand on the contents of result.
    if (c.result != TEZ_OK) return;
    // The literal starts one position behind its attribute byte. For 101 at 80 columns, 100 / 80
    // is 1 with 20 left over: row 2, column 21.
    EXPECT_EQ(result.Cs2Pos, 101);
    EXPECT_EQ(result.Cs2Row, 2);
    EXPECT_EQ(result.Cs2Col, 21);
    EXPECT_EQ(result.Cs2Len, 12);
    EXPECT_EQ(result.Cs2AnswerPos, c.answerPos);
}

// There are two ways to qualify. Either an unprotected field follows that holds the prefix and a
// low digit, or blanks as long as the prefix ("   Q" passes, "AB Q" does not), or the literal has
// DFSDF2 behind its prefix and needs no answer field, which leaves answerPos at 0. Letter case
// does not matter in either.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralPair,
    ::testing::Values(
        PairCase{"AnswerRepeatsThePrefixWithADigit", "ABCXYZ123", "abc2", kInput, TEZ_OK, 114},
        PairCase{"AnswerDigitZero", "ABCXYZ123", "ABC0", kInput, TEZ_OK, 114},
        PairCase{"BlankAnswer", "ABCXYZ123", "    ", kInput, TEZ_OK, 114},
        PairCase{"BlankAnswerAfterTheBlanks", "ABCXYZ123", "   Q", kInput, TEZ_OK, 114},
        PairCase{"AnswerDigitAboveThree", "ABCXYZ123", "ABC7", kInput, TEZ_NOT_FOUND, 0},
        PairCase{"AnswerNeitherPrefixNorBlank", "ABCXYZ123", "AB Q", kInput, TEZ_NOT_FOUND, 0},
        PairCase{"ProtectedAnswerField", "ABCXYZ123", "    ", kProtected, TEZ_NOT_FOUND, 0},
        PairCase{"MarkerWithoutAnswerField", "ABCDFSDF2", "ABC7", kInput, TEZ_OK, 0},
        PairCase{"MarkerInLowerCase", "abcdfsdf2", "ABC7", kInput, TEZ_OK, 0},
        PairCase{"PrefixInLowerCase", "abcXYZ123", "    ", kInput, TEZ_OK, 114},
        PairCase{"NoPrefix", "XBCDFSDF2", "    ", kInput, TEZ_NOT_FOUND, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Cs2Search, UnprotectedLiteralFieldNeverQualifies) {
    Screen screen(1920);
    // Marker and blank answer field would both do, so the unprotected attribute of the first field
    // is the sole reason for the refusal.
    screen.Field(100, kInput, "ABCDFSDF2").Field(113, kInput, "    ").Field(118, kProtected, "X");
    Cs2Result result{};
    EXPECT_EQ(screen.Find("ABC", &result), TEZ_NOT_FOUND);
}

// The literal field may be prefix length + 6 to + 11 long.
class LiteralLength : public ::testing::TestWithParam<std::pair<uint16_t, int16_t>> {};

TEST_P(LiteralLength, QualifiesBetweenSixAndElevenAfterThePrefix) {
    const auto [length, expected] = GetParam();
    Screen screen(1920);
    // The answer's attribute byte directly follows the literal field and so sets its length. For
    // length 8 it falls on 109 and overwrites the last character of the nine-character text.
    const uint16_t answerAttr = static_cast<uint16_t>(100 + length + 1);
    screen.Field(100, kProtected, "ABCDFSDF2")
        .Field(answerAttr, kInput, "    ")
        .Field(static_cast<uint16_t>(answerAttr + 5), kProtected, "X");
    Cs2Result result{};
    ASSERT_EQ(screen.Find("ABC", &result), expected);
    if (expected == TEZ_OK) {
        EXPECT_EQ(result.Cs2Len, length);
        EXPECT_EQ(result.Cs2AnswerPos, answerAttr + 1);
    }
}

// With the three-character prefix the limits are 3 + 6 = 9 and 3 + 11 = 14; the values just
// outside them, 8 and 15, must fail.
INSTANTIATE_TEST_SUITE_P(Bounds, LiteralLength,
                         ::testing::Values(std::pair<uint16_t, int16_t>{8, TEZ_NOT_FOUND},
                                           std::pair<uint16_t, int16_t>{9, TEZ_OK},
                                           std::pair<uint16_t, int16_t>{14, TEZ_OK},
                                           std::pair<uint16_t, int16_t>{15, TEZ_NOT_FOUND}));

TEST(Cs2Search, PrefixOfNoneOrMoreThanEightCharactersFindsNothing) {
    // This screen does match the prefix "ABC", so each failure below comes from the prefix passed.
    // The nine characters even equal the literal's text and are refused for their length.
    const Screen screen = Pair("ABCXYZ123", "    ");
    Cs2Result result{};
    EXPECT_EQ(screen.Find("", &result), TEZ_NOT_FOUND);
    EXPECT_EQ(screen.Find("ABCXYZ123", &result), TEZ_NOT_FOUND);
    EXPECT_EQ(screen.Find(nullptr, &result), TEZ_NOT_FOUND);
}

TEST(Cs2Search, LongestPrefixOfEightCharacters) {
    Screen screen(1920);
    // The literal field is 115 - 100 - 1 = 14 long, the smallest length allowed for this prefix (8
    // + 6). The answer field has 9 positions, room for the prefix and a digit.
    screen.Field(100, kProtected, "ABCDEFGHDFSDF2")
        .Field(115, kInput, "         ")
        .Field(125, kProtected, "X");
    Cs2Result result{};
    ASSERT_EQ(screen.Find("abcdefgh", &result), TEZ_OK);
    EXPECT_EQ(result.Cs2Len, 14);
    EXPECT_EQ(result.Cs2AnswerPos, 116);
}

TEST(Cs2Search, LastFieldIsAMarkerCandidateWithoutAnswerField) {
    Screen marked(1920);
    marked.Field(1900, kProtected, "ABCDFSDF2");  // runs to the end: 20 positions
    Screen shortMarked(1920);
    // 12 positions lie within the limit of 14 for this prefix, whereas the 20 of the screen above
    // exceed it; the texts are the same.
    shortMarked.Field(1908, kProtected, "ABCDFSDF2");  // 12 positions
    Cs2Result result{};
    EXPECT_EQ(marked.Find("ABC", &result), TEZ_NOT_FOUND);
    ASSERT_EQ(shortMarked.Find("ABC", &result), TEZ_OK);
    EXPECT_EQ(result.Cs2Pos, 1909);
    // For position 1909, 1908 / 80 is 23 with 68 left over: row 24, column 69.
    EXPECT_EQ(result.Cs2Row, 24);
    EXPECT_EQ(result.Cs2Col, 69);
    EXPECT_EQ(result.Cs2AnswerPos, 0);
}

TEST(Cs2Search, ALaterQualifyingFieldReplacesTheMarkedCandidate) {
    Screen screen(1920);
    // The field at 113 fits by prefix, protection and length and so displaces the marked one at
    // 100. It has no marker, and the field after it is protected, so the whole search fails.
    screen.Field(100, kProtected, "ABCDFSDF2")
        .Field(113, kProtected, "ABCXYZ123")
        .Field(126, kProtected, "X");
    Cs2Result result{};
    EXPECT_EQ(screen.Find("ABC", &result), TEZ_NOT_FOUND);
    Screen reversed(1920);
    // With the order turned round the marked field comes last and wins, which shows that the
    // search keeps the later candidate and not the first.
    reversed.Field(100, kProtected, "ABCXYZ123")
        .Field(113, kProtected, "ABCDFSDF2")
        .Field(126, kProtected, "X");
    ASSERT_EQ(reversed.Find("ABC", &result), TEZ_OK);
    EXPECT_EQ(result.Cs2Pos, 114);
}

TEST(Cs2Search, WideScreenCountsRowsOf132) {
    Screen screen(3564);
    screen.Field(200, kProtected, "ABCXYZ123")
        .Field(213, kInput, "    ")
        .Field(218, kProtected, "X");
    Cs2Result result{};
    ASSERT_EQ(screen.Find("ABC", &result), TEZ_OK);
    // For position 201, 200 / 132 is 1 with 68 left over: row 2, column 69. Counted by 80 columns
    // it would be row 3, column 41.
    EXPECT_EQ(result.Cs2Row, 2);
    EXPECT_EQ(result.Cs2Col, 69);
}

}  // namespace
