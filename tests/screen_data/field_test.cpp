// Fields as units: writing a value (padding, compare-first, the wrapped
// part of the last field, the cursor move), reading it back with its
// trailing-byte options, counting fields and describing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace std::string_literals;
using teztest::Sent;

// The form: a protected title at 1; on row 2 a label (81), a 10-position
// input field holding SMITH (86), a label (97), a 5-position input field
// (102), a protected field (108); on row 3 a 5-position input field (161)
// and a protected field (167) to the end.  Trailing bytes: input fields
// at 1, 81 and 161 holding ABC___, AB and three blanks, AB and two NULs.
constexpr const char* kScreens = R"(
screen form
|]TITLE
|]NAME[SMITH     ]CODE[     ]
|[     ]
end
screen trail
|[ABC___]
|[AB   ]
|[AB\0\0]
end
screen unformatted
|JUST SOME TEXT
end
screen cleared
end
)";

// Each test starts on the form screen with an empty request log, and the wrap screen is loaded
// beside the test's own. A test that needs another screen midway calls Show, which also brings the
// cache up to date and clears the log again.
class Fields : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kScreens + teztest::kWrapScreen; }
    std::string FirstScreen() const override { return "form"; }

    // Every Set Cursor since the log was cleared: the positions.
    std::vector<uint32_t> CursorMoves() const {
        // Function 40 is Set Cursor, and rcIn carries the target position, counted from 1.
        std::vector<uint32_t> out;
        for (const auto& r : Sim().Requests(40)) out.push_back(r.rcIn);
        return out;
    }
};

// One TEZ_PsPutField call on the form screen. Result, returned length and sent strings are checked
// together, because a cut, a padded and an unchanged value each report a different mix of the
// three.
struct PutFieldCase {
    const char* name;
    uint16_t row, col;
    std::string data;
    // Bits the tests pass: 0x10 pads with NULs and 0x20 with blanks, NULs winning when both are
    // set; 0x100 compares first, and 0x200 makes that comparison insist on the exact pad
    // character.
    uint16_t options;
    int16_t result;
    uint16_t length;  // *lengthInOut afterwards
    std::vector<Sent> sent;
};

// googletest calls this to show the parameter in its messages; without it the struct would come
// out as a dump of bytes.
void PrintTo(const PutFieldCase& c, std::ostream* os) { *os << c.name; }

class PutFieldCases : public Fields, public ::testing::WithParamInterface<PutFieldCase> {};

TEST_P(PutFieldCases, SendsTheValue) {
    const PutFieldCase& c = GetParam();
    // On a write the length comes back as the number of positions filled, padding included: 5 in
    // and 10 out for ABCDE padded into the 10-position field.
    uint16_t length = static_cast<uint16_t>(c.data.size());
    EXPECT_EQ(TEZ_PsPutField(handle_, c.row, c.col, c.data.data(), &length, c.options), c.result);
    EXPECT_EQ(length, c.length);
    // Looks for each sent string in the cache as well, so a write that reached the host but not
    // the cached screen fails here.
    ExpectSentAndCached(c.sent);
}

// Row 2, column 7 is index 80 + 7 = 87, the first data position of the field at 86. Columns 6 and
// 14 give the same target, since a write starts at the head of the field wherever the position
// lies in it. SMITH with 0x330 is sent because the rest of the field is blanks and not NULs; SMIT
// with 0x100 is sent because the H left over counts as content. Literals with NULs need the s
// suffix, or the string would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutFieldCases,
    ::testing::Values(
        PutFieldCase{"PaddedWithBlanks", 2, 7, "ABCDE", 0x20, TEZ_OK, 10, {{87, "ABCDE     "}}},
        PutFieldCase{"PaddedWithNuls", 2, 7, "ABCDE", 0x30, TEZ_OK, 10, {{87, "ABCDE\0\0\0\0\0"s}}},
        PutFieldCase{"NotPadded", 2, 7, "ABCDE", 0, TEZ_OK, 5, {{87, "ABCDE"}}},
        PutFieldCase{
            "TooLongIsCut", 2, 7, "ABCDEFGHIJKL", 0, TEZ_DATA_TRUNCATED, 10, {{87, "ABCDEFGHIJ"}}},
        PutFieldCase{"StartAnywhereInTheField", 2, 14, "XY", 0, TEZ_OK, 2, {{87, "XY"}}},
        PutFieldCase{"StartOnTheAttributeByte", 2, 6, "XY", 0, TEZ_OK, 2, {{87, "XY"}}},
        PutFieldCase{"ProtectedField", 2, 3, "XY", 0, TEZ_ERR_NOT_WRITTEN, 2, {}},
        PutFieldCase{"EmptyValuePadded", 2, 7, "", 0x20, TEZ_OK, 10, {{87, "          "}}},
        PutFieldCase{"EmptyValueNotPadded", 2, 7, "", 0, TEZ_OK, 0, {}},
        PutFieldCase{"CompareSameValue", 2, 7, "SMITH", 0x100, TEZ_FIELD_UNCHANGED, 5, {}},
        PutFieldCase{
            "CompareSameWithExactBlankPad", 2, 7, "SMITH", 0x320, TEZ_FIELD_UNCHANGED, 5, {}},
        PutFieldCase{"CompareRestNotTheExactNulPad",
                     2,
                     7,
                     "SMITH",
                     0x330,
                     TEZ_OK,
                     10,
                     {{87, "SMITH\0\0\0\0\0"s}}},
        PutFieldCase{"CompareOtherValue", 2, 7, "SMYTH", 0x120, TEZ_OK, 10, {{87, "SMYTH     "}}},
        PutFieldCase{"CompareShorterValue", 2, 7, "SMIT", 0x100, TEZ_OK, 4, {{87, "SMIT"}}},
        PutFieldCase{"BadPosition", 25, 1, "XY", 0, TEZ_ERR_BAD_ROWCOL, 2, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Fields, CompareFirstTakesNulsAsEmptyUnlessTheExactPadIsBlank) {
    Show("trail");
    // The two unchanged results must leave the length at 2, for the same variable feeds the third
    // call.
    uint16_t length = 2;
    EXPECT_EQ(TEZ_PsPutField(handle_, 3, 2, "AB", &length, 0x100), TEZ_FIELD_UNCHANGED);
    EXPECT_EQ(TEZ_PsPutField(handle_, 3, 2, "AB", &length, 0x310), TEZ_FIELD_UNCHANGED);
    EXPECT_TRUE(Writes().empty());
    // The field holds AB and two NULs. With 0x200 and 0x20 the rest has to be two real blanks, so
    // the NULs count as a difference and the padded value goes out.
    EXPECT_EQ(TEZ_PsPutField(handle_, 3, 2, "AB", &length, 0x320), TEZ_OK);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{162, "AB  "}}));
}

TEST_F(Fields, ModifiedTagOnTheWrittenFieldInCacheAndOnTheHost) {
    uint16_t length = 3;
    ASSERT_EQ(TEZ_PsPutField(handle_, 2, 7, "JOE", &length, 0x20), TEZ_OK);
    // 0xC1 is the input attribute 0xC0 with its lowest bit, the modified tag, set by the write.
    EXPECT_EQ(CachedField(86)->Attr, 0xC1);
    // JOE takes columns 7 to 9, and the padding wipes the TH that would otherwise remain of SMITH.
    EXPECT_EQ(HostRow(2).substr(0, 16), " NAME JOE       ");
    // Taking the screen from the host again shows that the tag was set there too and is not just a
    // change to the cached table. TEZ_PsUpdate comes first so that UpdatePSifNecessary has a
    // change to act on.
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(CachedField(86)->Attr, 0xC1);
    EXPECT_EQ(CachedField(102)->Attr, 0xC0);
}

TEST_F(Fields, CursorMovesToTheNextInputFieldRoundToTheFirst) {
    uint16_t length = 2;
    // Option 0x04 moves the cursor after the write. From the field at 86 the next input field is
    // at 102, so the cursor goes to 103; behind the field at 161 there is just a protected one, so
    // the search starts over and ends at 86, giving 87.
    ASSERT_EQ(TEZ_PsPutField(handle_, 2, 7, "AB", &length, 0x04), TEZ_OK);
    ASSERT_EQ(TEZ_PsPutField(handle_, 3, 2, "CD", &length, 0x04), TEZ_OK);
    EXPECT_EQ(CursorMoves(), (std::vector<uint32_t>{103, 87}));
    EXPECT_EQ(+record_->Cursor, 87);
    EXPECT_NE(Sim().State('A').find("cursor 87"), std::string::npos) << Sim().State('A');
}

TEST_F(Fields, FailedCursorMoveComesAfterTheValue) {
    // Makes the first Set Cursor fail. The value has gone out by then, so it stays written
    // although the call as a whole returns an error.
    Sim().FailCall(40, 1, 9);
    uint16_t length = 2;
    EXPECT_LT(TEZ_PsPutField(handle_, 2, 7, "AB", &length, 0x04), 0);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{87, "AB"}}));
}

// The last field of the wrap screen: 20 positions after 1900, 99 at the top.
TEST_F(Fields, WrappingLastFieldIsWrittenInTwoPartsAndReadBackWhole) {
    Show("wrap");
    const std::string value = "ABCDEFGHIJKLMNOPQRST0123456789";
    uint16_t length = static_cast<uint16_t>(value.size());
    // Column 70 is index 1910, in the middle of the field, yet the first write starts at 1901. The
    // 30 characters split into 20 up to index 1920 and 10 from index 1.
    ASSERT_EQ(TEZ_PsPutField(handle_, 24, 70, value.data(), &length, 0), TEZ_OK);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{1901, value.substr(0, 20)}, {1, value.substr(20)}}));
    EXPECT_EQ(HostRow(24).substr(60, 20), value.substr(0, 20));
    EXPECT_EQ(HostRow(1).substr(0, 10), value.substr(20));

    // Read back from the host's screen, not only the cache.
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    std::string back(30, '#');
    length = 30;
    // Index 5 lies before the first attribute byte at 100, so it belongs to the last field, and
    // the value is delivered from that field's start at 1901.
    ASSERT_EQ(TEZ_PsGetField(handle_, 1, 5, back.data(), &length, 0), TEZ_OK);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(back, value);
}

TEST_F(Fields, EmptyValueWithoutDataPadsTheWholeWrappingField) {
    Show("wrap");
    // A null data pointer is accepted with length 0 but refused with a length of 2. The padding
    // alone fills 20 + 99 = 119 positions.
    uint16_t length = 0;
    ASSERT_EQ(TEZ_PsPutField(handle_, 24, 61, nullptr, &length, 0x10), TEZ_OK);
    EXPECT_EQ(length, 119);
    EXPECT_EQ(Writes(),
              (std::vector<Sent>{{1901, std::string(20, '\0')}, {1, std::string(99, '\0')}}));
}

TEST_F(Fields, WrappingFieldPaddedAndTruncated) {
    Show("wrap");
    uint16_t length = 25;
    ASSERT_EQ(TEZ_PsPutField(handle_, 24, 61, std::string(25, 'Q').data(), &length, 0x20), TEZ_OK);
    EXPECT_EQ(length, 119);
    // The 25 characters fill the 20 positions at the end and 5 of the 99 at the top, which leaves
    // 94 to pad.
    EXPECT_EQ(Writes(), (std::vector<Sent>{{1901, std::string(20, 'Q')},
                                           {1, std::string(5, 'Q') + std::string(94, ' ')}}));
    Sim().ClearLog();
    const std::string tooLong(130, 'R');
    length = 130;
    // Of the 130 characters 119 fit. The result reports the cut and the length tells how many went
    // out.
    EXPECT_EQ(TEZ_PsPutField(handle_, 24, 61, tooLong.data(), &length, 0), TEZ_DATA_TRUNCATED);
    EXPECT_EQ(length, 119);
    EXPECT_EQ(Writes().size(), 2u);
}

// Compare-first looks at the wrapped part too: a value that differs only
// there is sent.
TEST_F(Fields, CompareFirstOnAWrappingFieldComparesTheWrappedPart) {
    Show("wrap");
    // The field is blank, so the first 20 characters match it and the difference lies in XY at
    // index 1.
    const std::string value = std::string(20, ' ') + "XY";
    uint16_t length = static_cast<uint16_t>(value.size());
    EXPECT_EQ(TEZ_PsPutField(handle_, 24, 61, value.data(), &length, 0x100), TEZ_OK);
    // The comparison covers the field as a whole: once one part differs, both are sent, the
    // matching one too.
    EXPECT_EQ(Writes(), (std::vector<Sent>{{1901, std::string(20, ' ')}, {1, "XY"}}));
    Sim().ClearLog();
    // Now the field holds the same 22 characters with blanks behind them, which count as empty.
    EXPECT_EQ(TEZ_PsPutField(handle_, 24, 61, value.data(), &length, 0x100), TEZ_FIELD_UNCHANGED);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Fields, DriverFailureOnTheWrappedPartKeepsTheFirstPartAndTheLength) {
    Show("wrap");
    // Makes the second Copy String to Presentation Space fail, the one for the positions at the
    // top.
    Sim().FailCall(15, 2, 9);
    const std::string value(30, 'Z');
    uint16_t length = 30;
    EXPECT_EQ(TEZ_PsPutField(handle_, 24, 61, value.data(), &length, 0), TEZ_ERR_HLLAPI);
    // The length stays as passed in and does not report the 20 characters that did reach the host.
    EXPECT_EQ(length, 30);
    EXPECT_EQ(HostRow(24).substr(60, 20), std::string(20, 'Z'));
}

// One TEZ_PsGetField call on the trail screen. The option bits differ from those of a write: 0x04
// turns trailing underscores into NULs, 0x10 trailing blanks into NULs and 0x20 trailing NULs into
// blanks.
struct GetFieldCase {
    const char* name;
    uint16_t row, col, length, options;
    std::string expected;
};

void PrintTo(const GetFieldCase& c, std::ostream* os) { *os << c.name; }

class GetFieldCases : public Fields, public ::testing::WithParamInterface<GetFieldCase> {
protected:
    std::string FirstScreen() const override { return "trail"; }
};

TEST_P(GetFieldCases, ReadsTheValue) {
    const GetFieldCase& c = GetParam();
    std::string buffer(c.length, '#');
    uint16_t length = c.length;
    ASSERT_EQ(TEZ_PsGetField(handle_, c.row, c.col, buffer.data(), &length, c.options), TEZ_OK);
    EXPECT_EQ(buffer.substr(0, length), c.expected);
}

// Reads begin at the head of the field too, so column 3 of row 1 still yields the whole of ABC___.
// With 0x30 the field holding AB and two NULs comes back as it is, because the change to NULs
// wins. A buffer of 2 cuts ABC___ to AB and the call still returns TEZ_OK. Row 0, column 0 means
// the cursor.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldCases,
    ::testing::Values(GetFieldCase{"Plain", 1, 3, 40, 0, "ABC___"},
                      GetFieldCase{"TrailingUnderscoresToNuls", 1, 3, 40, 0x04, "ABC\0\0\0"s},
                      GetFieldCase{"TrailingBlanksToNuls", 2, 1, 40, 0x10, "AB\0\0\0"s},
                      GetFieldCase{"TrailingNulsToBlanks", 3, 4, 40, 0x20, "AB  "},
                      GetFieldCase{"BlanksToNulsWinsOverNulsToBlanks", 3, 4, 40, 0x30, "AB\0\0"s},
                      GetFieldCase{"ShortBuffer", 1, 2, 2, 0, "AB"},
                      GetFieldCase{"ProtectedFieldsAreRead", 4, 1, 5, 0, "     "},
                      GetFieldCase{"Cursor", 0, 0, 40, 0, "ABC___"}),
    [](const auto& p) { return std::string(p.param.name); });

// Screens without fields are told apart by the result, blank or unformatted; the count is 0 for
// both.
struct CountCase {
    const char* screen;
    int16_t result;
    uint16_t count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.screen; }

class FieldCountCases : public Fields, public ::testing::WithParamInterface<CountCase> {
protected:
    // A screen of 120 fields besides the test's screens.
    std::string Screens() const override {
        // Each [x takes two columns, so 40 of them fill a row of 80, and three rows give 120
        // attribute bytes.
        std::string many = "screen many\n";
        for (int row = 0; row < 3; ++row) {
            many += "|";
            for (int k = 0; k < 40; ++k) many += "[x";
            many += "\n";
        }
        return Fields::Screens() + many + "end\n";
    }
    std::string FirstScreen() const override { return GetParam().screen; }
};

TEST_P(FieldCountCases, CountsTheFields) {
    // Starts at a value that no case expects, so a call that leaves the count alone on a screen
    // without fields is caught.
    uint16_t count = 999;
    EXPECT_EQ(TEZ_PsGetFieldCount(handle_, &count), GetParam().result);
    EXPECT_EQ(count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Screens, FieldCountCases,
                         ::testing::Values(CountCase{"form", TEZ_OK, 8},
                                           CountCase{"many", TEZ_OK, 120},
                                           CountCase{"cleared", TEZ_SCREEN_BLANK, 0},
                                           CountCase{"unformatted", TEZ_UNFORMATTED, 0}),
                         [](const auto& p) { return std::string(p.param.screen); });

TEST_F(Fields, FieldsOfAScreenOfMoreThanAHundredCanBeWrittenAndRead) {
    // 120 one-position input fields: "[x" forty times a row.
    std::string rows;
    for (int row = 0; row < 3; ++row) {
        rows += "|";
        for (int k = 0; k < 40; ++k) rows += "[x";
        rows += "\n";
    }
    Sim().Load("screen many\n" + rows + "end\n");
    Show("many");
    ASSERT_EQ(+record_->FieldCount, 120);
    uint16_t length = 1;
    // Row 3, column 80 is index 240, right behind the last attribute byte at 239.
    ASSERT_EQ(TEZ_PsPutField(handle_, 3, 80, "Q", &length, 0), TEZ_OK);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{240, "Q"}}));
    char back = 0;
    length = 1;
    // Column 79 is that attribute byte itself, which selects the same field. The buffer is a
    // single char, so the length must be 1.
    ASSERT_EQ(TEZ_PsGetField(handle_, 3, 79, &back, &length, 0), TEZ_OK);
    EXPECT_EQ(back, 'Q');
}

TEST_F(Fields, InfoDescribesTheFieldWithItsWrappedPart) {
    Show("wrap");
    FieldEntry info{};
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle_, 1, 5, &info), TEZ_OK);
    EXPECT_EQ(info.AttrPos, 1900);
    EXPECT_EQ(info.Attr, 0xC0);
    // 1 marks the field that wraps, and the length below adds its two parts, 20 + 99.
    EXPECT_EQ(info.FieldFlags, 1);
    EXPECT_EQ(info.FieldLength, 119);
    // Index 105 is in the label at 100, whose data ends before the field at 1900: 1900 - 100 - 1 =
    // 1799.
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle_, 2, 25, &info), TEZ_OK);
    EXPECT_EQ(info.AttrPos, 100);
    EXPECT_EQ(info.FieldLength, 1799);
}

// A negative row describes the cached screen without asking the emulator
// whether it changed.
TEST_F(Fields, InfoWithANegativeRowReadsTheCachedScreen) {
    // Changes the host without Show, so the cache still holds the form screen.
    Sim().SetScreen('A', "trail");
    Sim().ClearLog();
    FieldEntry info{};
    // -2 stands for row 2, so this is index 90. The trail screen has no attribute byte at 86, so
    // the answer can come from the form screen alone.
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle_, -2, 10, &info), TEZ_OK);
    EXPECT_EQ(info.AttrPos, 86);
    EXPECT_EQ(info.FieldLength, 10);
    // Function 24 is Query Host Update; 5 and 8 copy the presentation space.
    EXPECT_TRUE(Sim().Requests(24).empty());
    EXPECT_TRUE(Sim().Requests(5).empty() && Sim().Requests(8).empty());
    // A positive row brings the cache up to date first. Length 5 proves it, because the field at
    // 81 of the form screen is 4 long.
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle_, 2, 3, &info), TEZ_OK);
    EXPECT_EQ(info.AttrPos, 81);
    EXPECT_EQ(info.FieldLength, 5);
}

TEST_F(Fields, InfoOnAScreenWithoutFields) {
    Show("unformatted");
    // Filled with ones, so the zero position has to come from the call.
    FieldEntry info{1, 1, 1, 1};
    ASSERT_EQ(TEZ_PsGetFieldInfo(handle_, 3, 3, &info), TEZ_OK);
    EXPECT_EQ(info.AttrPos, 0);
    EXPECT_EQ(info.FieldLength, 1920);
}

TEST_F(Fields, NullPointersAreRefused) {
    uint16_t length = 2;
    char buffer[2];
    FieldEntry info{};
    EXPECT_EQ(TEZ_PsPutField(handle_, 2, 7, nullptr, &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsPutField(handle_, 2, 7, "AB", nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetField(handle_, 2, 7, nullptr, &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetField(handle_, 2, 7, buffer, nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetFieldCount(handle_, nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetFieldInfo(handle_, 2, 7, nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetFieldInfo(0, 2, 7, &info), TEZ_ERR_BAD_HANDLE);
    // The arguments are checked before the emulator is asked anything.
    EXPECT_TRUE(Sim().Requests().empty());
}

// ------------------------------------------------ fields of length 0

// Attribute bytes side by side, and at the last and the first position:
// fields of length 0, which the emulator's find-field service answers with
// 28 and no position.  Both ways of building the table give the same one.
constexpr const char* kZeroLengthScreens = R"(
screen adjacent
|AB []CD
end
screen ends
|[ABC
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|
|                                                                               ]
end
)";

// The list has one entry more than the screen has fields: behind the last field comes an entry
// whose length is the part that wraps to the top. Attr is left 0 in the list, as the test compares
// it with the screen byte instead.
struct ZeroCase {
    const char* screen;
    const char* method;              // "BuildAttrTable"
    std::vector<FieldEntry> fields;  // AttrPos, FieldFlags, FieldLength; then the wrapped part
};

void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.screen << '_' << c.method; }

class ZeroLengthFields : public teztest::ScreenTest,
                         public ::testing::WithParamInterface<ZeroCase> {
protected:
    const char* AttrTableSetting() const override { return GetParam().method; }
    std::string Screens() const override { return kZeroLengthScreens; }
    std::string FirstScreen() const override { return GetParam().screen; }
};

TEST_P(ZeroLengthFields, TableHoldsEachAttributeByteOnce) {
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    const std::vector<FieldEntry>& want = GetParam().fields;
    ASSERT_EQ(record_->FieldCount, want.size() - 1);
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        const FieldEntry& got = record_->FieldTable[k];
        // The extra entry is no field, so just its length is compared.
        if (k + 1 < want.size()) {
            EXPECT_EQ(got.AttrPos, want[k].AttrPos);
            EXPECT_EQ(got.Attr, record_->PsBuffer[got.AttrPos - 1]);
            EXPECT_EQ(got.FieldFlags, want[k].FieldFlags);
        }
        EXPECT_EQ(got.FieldLength, want[k].FieldLength);
    }
}

// In AB []CD the field at 4 has length 0, as the next attribute byte follows at 5. The field at 5
// runs to the end, 1920 - 5 = 1915, and goes on over the 3 positions before index 4. The table
// keeps the two parts apart, while TEZ_PsGetFieldInfo adds them.
const std::vector<FieldEntry> kAdjacent = {{4, 0, 0, 0}, {5, 0, 1, 1915}, {0, 0, 0, 3}};
// With an attribute byte at 1 there is nothing to wrap into, so the field at 1920 has length 0 and
// no wrap flag. The first field is 1920 - 1 - 1 = 1918 long.
const std::vector<FieldEntry> kEnds = {{1, 0, 0, 1918}, {1920, 0, 0, 0}, {0, 0, 0, 0}};

INSTANTIATE_TEST_SUITE_P(BothMethods, ZeroLengthFields,
                         ::testing::Values(ZeroCase{"adjacent", "USA", kAdjacent},
                                           ZeroCase{"adjacent", "ALT", kAdjacent},
                                           ZeroCase{"ends", "USA", kEnds},
                                           ZeroCase{"ends", "ALT", kEnds}),
                         [](const auto& p) {
                             return std::string(p.param.screen) + "_" + p.param.method;
                         });

}  // namespace
