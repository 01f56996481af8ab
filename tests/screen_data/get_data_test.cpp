// Reading raw screen bytes by position, one value of a delimited stream,
// and a stream spread over the input fields of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

using namespace std::string_literals;
using teztest::Sent;

// Reading: a protected field at 1 holding KEY, an input field at 5 holding
// A, NUL, blank, B, and a protected field at 10 to the end.
// Streams: input fields of 5 positions at 3, 11 and 19 behind protected
// labels at 1, 9 and 17; a protected field at 25 to the end.
constexpr const char* kScreens = R"(
screen values
|]KEY[A\0 B]
end
screen stream
|]A[     ]B[     ]C[     ]
end
)";

class ScreenBytes : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kScreens; }
    std::string FirstScreen() const override { return "values"; }
};

// One TEZ_PsGetData call on the values screen. In options, 0x01 stops before the next attribute
// byte, 0x08 replaces attribute bytes with the fill character, 0x10 turns blanks into NULs and
// 0x20 NULs into blanks.
struct GetCase {
    const char* name;
    uint16_t row, col, length, options;
    char fill;
    std::string expected;
};

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class GetDataCases : public ScreenBytes, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetDataCases, DeliversTheBytes) {
    const GetCase& c = GetParam();
    std::string buffer(c.length, '#');
    uint16_t length = c.length;
    ASSERT_EQ(TEZ_PsGetData(handle_, c.row, c.col, buffer.data(), &length, c.options,
                            static_cast<uint16_t>(c.fill)),
              TEZ_OK);
    EXPECT_EQ(buffer.substr(0, length), c.expected);
    EXPECT_TRUE(Writes().empty());
}

// Unlike a field read, this starts at the very position given and takes attribute bytes along: 5
// bytes from index 1 are 0xE0, KEY and 0xC0. With 0x30 NULs become blanks, the reverse of
// TEZ_PsGetField, where the change to NULs wins. Row 24, column 78 leaves 3 positions to the end
// of the screen, so 3 of the 10 asked for come back. Column 5 is itself an attribute byte and
// yields length 0 with 0x01.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetDataCases,
    ::testing::Values(GetCase{"Raw", 1, 1, 5, 0, ' ', "\xE0KEY\xC0"s},
                      GetCase{"StopBeforeTheNextAttribute", 1, 6, 20, 0x01, ' ', "A\0 B"s},
                      GetCase{"StopAtOnceOnAnAttribute", 1, 5, 20, 0x01, ' ', ""},
                      GetCase{"AttributesAsTheFillCharacter", 1, 1, 11, 0x08, '|', "|KEY|A\0 B| "s},
                      GetCase{"NulsAsBlanks", 1, 6, 4, 0x20, ' ', "A  B"},
                      GetCase{"BlanksAsNuls", 1, 6, 4, 0x10, ' ', "A\0\0B"s},
                      GetCase{"NulsAsBlanksWinOverBlanksAsNuls", 1, 6, 4, 0x30, ' ', "A  B"},
                      GetCase{"EndsAtTheEndOfTheScreen", 24, 78, 10, 0, ' ', "   "},
                      GetCase{"Cursor", 0, 0, 1, 0, ' ', "A"},
                      GetCase{"NothingAsked", 1, 6, 0, 0, ' ', ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenBytes, PositionOutsideTheScreenAndNullPointers) {
    char buffer[4];
    uint16_t length = sizeof buffer;
    EXPECT_EQ(TEZ_PsGetData(handle_, 25, 1, buffer, &length, 0, ' '), TEZ_ERR_BAD_ROWCOL);
    // A refused position leaves the length as it was.
    EXPECT_EQ(length, sizeof buffer);
    EXPECT_EQ(TEZ_PsGetData(handle_, 1, 1, nullptr, &length, 0, ' '), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsGetData(handle_, 1, 1, buffer, nullptr, 0, ' '), TEZ_ERR_NULL_ARGUMENT);
}

// A character of 0xC0 or more in an input field: with the emulator's field
// table ("BuildAttrTable" other than "USA") only the field starts are
// attribute bytes; with "USA" every such byte is one.
class HighCharacter : public teztest::ScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    const char* AttrTableSetting() const override { return GetParam() ? "ASK" : "USA"; }
    std::string Screens() const override {
        // The literal is split because a hex escape takes in every hex digit that follows, and B
        // is one.
        return "screen high\n|]KEY[A\xC5"
               "B]\nend\n";
    }
    std::string FirstScreen() const override { return "high"; }
};

TEST_P(HighCharacter, IsAnAttributeByteOnlyWithoutTheEmulatorsTable) {
    std::string buffer(9, '#');
    uint16_t length = 9;
    // Option 0x08 makes the difference visible: a byte taken for an attribute byte comes back as
    // the fill character, so 0xC5 survives with the emulator's table and turns into | with USA.
    ASSERT_EQ(TEZ_PsGetData(handle_, 1, 1, buffer.data(), &length, 0x08, '|'), TEZ_OK);
    EXPECT_EQ(buffer, GetParam() ? "|KEY|A\xC5"
                                   "B|"
                                 : "|KEY|A|B|");
}

INSTANTIATE_TEST_SUITE_P(Tables, HighCharacter, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "EmulatorTable" : "Usa"; });

// One value after the other of AB;;CDEFG into a destination of 4.
TEST(StreamCopy, TakesOneValueAtATime) {
    const std::string source = "AB;;CDEFG";
    struct Step {
        int16_t count;
        uint16_t position;
        std::string dest;
    };
    // AB is padded to 4 and the position goes past its separator to 3. The next value is empty:
    // count 0, the destination left as it was, position 4. CDEFG is cut to 4 and its G passed
    // over; position 10 is one beyond the 9 characters, as if a separator followed.
    const std::vector<Step> steps = {{4, 3, "AB  "}, {0, 4, "AB  "}, {4, 10, "CDEF"}};
    std::string dest = "....";
    uint16_t position = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(StreamCopy(dest.data(), 4, source.data(), static_cast<uint16_t>(source.size()),
                             &position, ';', ' '),
                  step.count);
        EXPECT_EQ(position, step.position);
        EXPECT_EQ(dest, step.dest);
    }
}

TEST(StreamCopy, NegativeFillLeavesTheRestAndNullPointersAreRefused) {
    std::string dest = "....";
    uint16_t position = 0;
    // Without a fill the count is the 2 characters copied and the last two dots remain; with one
    // the count includes the padding.
    EXPECT_EQ(StreamCopy(dest.data(), 4, "AB;C", 4, &position, ';', -1), 2);
    EXPECT_EQ(dest, "AB..");
    EXPECT_EQ(StreamCopy(dest.data(), 4, "AB", 2, nullptr, ';', -1), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(StreamCopy(nullptr, 4, "AB", 2, &position, ';', -1), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(StreamCopy(dest.data(), 4, nullptr, 2, &position, ';', -1), TEZ_ERR_NULL_ARGUMENT);
}

// One TEZ_PsPutStream call on row 1 of the stream screen. The member taken is how much of the
// stream was used up, as returned in the length.
struct StreamCase {
    const char* name;
    uint16_t col;
    std::string stream;
    uint16_t options;
    int16_t result;
    uint16_t taken;
    std::vector<Sent> sent;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class PutStreamCases : public ScreenBytes, public ::testing::WithParamInterface<StreamCase> {
protected:
    std::string FirstScreen() const override { return "stream"; }
};

TEST_P(PutStreamCases, FillsTheInputFieldsInTurn) {
    const StreamCase& c = GetParam();
    uint16_t length = static_cast<uint16_t>(c.stream.size());
    EXPECT_EQ(TEZ_PsPutStream(handle_, 1, c.col, c.stream.data(), &length, c.options, ';'),
              c.result);
    EXPECT_EQ(length, c.taken);
    ExpectSentAndCached(c.sent);
    // Each field written must also carry the modified tag in the cached table, 0xC0 turned into
    // 0xC1.
    for (const Sent& s : c.sent)
        EXPECT_EQ(CachedFieldOf(static_cast<uint16_t>(s.position)).Attr, 0xC1);
}

// The values go to the input fields in order, with data at 4, 12 and 20. W;X;Y;Z has one value too
// many: 5 characters are taken, up to Y, and the result says so. Column 6 starts the first value
// right there, where TEZ_PsPutField would go back to 4. ABCDEFG loses its FG with TEZ_OK, and the
// next value still begins at Y. An empty value uses up its field but sends nothing, even when
// padding is asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutStreamCases,
    ::testing::Values(
        StreamCase{"TwoValuesThreeFields", 4, "X;Y", 0, TEZ_OK, 3, {{4, "X"}, {12, "Y"}}},
        StreamCase{"FourValuesThreeFields",
                   4,
                   "W;X;Y;Z",
                   0,
                   TEZ_STREAM_LEFT_OVER,
                   5,
                   {{4, "W"}, {12, "X"}, {20, "Y"}}},
        StreamCase{"PaddedWithBlanks", 4, "X;Y", 0x20, TEZ_OK, 3, {{4, "X    "}, {12, "Y    "}}},
        StreamCase{"PaddedWithNuls", 4, "X", 0x30, TEZ_OK, 1, {{4, "X\0\0\0\0"s}}},
        StreamCase{"StartOnTheAttributeByte", 3, "X;Y", 0, TEZ_OK, 3, {{4, "X"}, {12, "Y"}}},
        StreamCase{"StartInAProtectedField", 2, "X;Y", 0, TEZ_OK, 3, {{4, "X"}, {12, "Y"}}},
        StreamCase{"StartInsideAField", 6, "XYZ;Y", 0, TEZ_OK, 5, {{6, "XYZ"}, {12, "Y"}}},
        StreamCase{"LongValueCut", 4, "ABCDEFG;Y", 0, TEZ_OK, 9, {{4, "ABCDE"}, {12, "Y"}}},
        StreamCase{
            "EmptyValueSendsNothing", 4, "X;;Z", 0x20, TEZ_OK, 4, {{4, "X    "}, {20, "Z    "}}},
        StreamCase{"EmptyStream", 4, "", 0, TEZ_OK, 0, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenBytes, StreamDriverFailureKeepsTheFirstValueAndTheLength) {
    Show("stream");
    Sim().FailCall(15, 2, 9);
    uint16_t length = 5;
    EXPECT_EQ(TEZ_PsPutStream(handle_, 1, 4, "X;Y;Z", &length, 0, ';'), TEZ_ERR_HLLAPI);
    // The length does not show that X reached the host.
    EXPECT_EQ(length, 5);
    // The failed second request is in the log as well; the third value is not tried.
    EXPECT_EQ(Writes().size(), 2u);
    EXPECT_EQ(HostRow(1).substr(0, 10), " A X     B");
}

TEST_F(ScreenBytes, StreamWithoutAnUnprotectedFieldTakesNothing) {
    uint16_t length = 3;
    // From the protected field at 10 of the values screen, which is the last.
    EXPECT_EQ(TEZ_PsPutStream(handle_, 1, 12, "X;Y", &length, 0, ';'), TEZ_STREAM_LEFT_OVER);
    // The search for an input field ends with the screen and does not go round to the one at 5.
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(Writes().empty());
}

}  // namespace
