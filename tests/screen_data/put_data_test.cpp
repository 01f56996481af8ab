// Writing by position: how much of the data lands in which fields, what
// reaches the host, and the codes of protected fields, empty data and
// driver failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

using teztest::Sent;

// A protected title field at 1; on row 2 a protected label (81), a
// 10-position input field holding SMITH (86), a label (97), a 5-position
// input field (102) and a protected field (108); on row 3 a 5-position
// input field (161) and a protected field (167) that runs to the end.
constexpr const char* kForm = R"(
screen form
  cursor 3 2
|]TITLE
|]NAME[SMITH     ]CODE[     ]
|[     ]
end
)";

// The tests on kForm count positions as (row - 1) * 80 + column, so row 2, column 7 is 80 + 7 =
// 87, the first character after the attribute byte at 86.
class PutData : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return kForm; }
    std::string FirstScreen() const override { return "form"; }
};

struct PutCase {
    const char* name;
    uint16_t row, col;
    std::string data;
    // In the cases below, 0 and 0x01 stop at the end of the start field, 0x02 goes on into later
    // unprotected fields, and adding 0x100 compares with the screen first and leaves out the parts
    // that are already there.
    uint16_t options;
    int16_t result;
    // Expected length after the call. It goes in as the size of the data and comes back as the
    // amount placed, which is 0 for TEZ_ERR_NOT_WRITTEN, but a refused row or column leaves it as
    // it was.
    uint16_t length;
    // Expected writes in order, each with its screen position and text; an empty list means that
    // nothing may be sent.
    std::vector<Sent> sent;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

// Longer than the 10 + 5 + 5 = 20 input positions of kForm, so that running out of fields can be
// told from running out of data.
const std::string kThirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// The parameter is added in a class of its own, so that PutData still serves the plain TEST_F
// tests further down.
class PutDataCases : public PutData, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutDataCases, WritesTheFieldPartsItShould) {
    const PutCase& c = GetParam();
    uint16_t length = static_cast<uint16_t>(c.data.size());
    EXPECT_EQ(TEZ_PsPutData(handle_, c.row, c.col, c.data.data(), &length, c.options), c.result);
    EXPECT_EQ(length, c.length);
    ExpectSentAndCached(c.sent);
}

// With 0x02 the thirty characters fill 87-96, 103-107 and 162-166, and the last ten find no field
// because the one at 167 is protected. Row 2, column 10 is 90, which leaves 90-96, seven
// positions. A start on the attribute byte at 86 moves on to 87. Compared parts that already match
// still count: the 15 characters over two fields return 15 although only the five at 103 are sent.
// Row 0 takes the cursor, here row 3, column 2, which is 162.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutDataCases,
    ::testing::Values(
        PutCase{"ThirtyIntoTenWithOptionsZero", 2, 7, kThirty, 0, TEZ_OK, 10, {{87, "ABCDEFGHIJ"}}},
        PutCase{"ContinuesOverProtectedFieldsToTheLast",
                2,
                7,
                kThirty,
                0x02,
                TEZ_OK,
                20,
                {{87, "ABCDEFGHIJ"}, {103, "KLMNO"}, {162, "PQRST"}}},
        PutCase{"StopsWhenTheDataIsUsedUp",
                2,
                7,
                "ABCDEFGHIJKL",
                0x02,
                TEZ_OK,
                12,
                {{87, "ABCDEFGHIJ"}, {103, "KL"}}},
        PutCase{"StartOnTheAttributeByte", 2, 6, "XY", 0x01, TEZ_OK, 2, {{87, "XY"}}},
        PutCase{"StartInsideTheField", 2, 10, kThirty, 0x01, TEZ_OK, 7, {{90, "ABCDEFG"}}},
        PutCase{"ProtectedStartField", 2, 2, "ABC", 0x01, TEZ_ERR_NOT_WRITTEN, 0, {}},
        PutCase{"ProtectedStartFieldPassedOver", 2, 2, "ABC", 0x02, TEZ_OK, 3, {{87, "ABC"}}},
        PutCase{"EmptyData", 2, 7, "", 0x01, TEZ_ERR_NOT_WRITTEN, 0, {}},
        PutCase{"EmptyDataOverFields", 2, 7, "", 0x02, TEZ_OK, 0, {}},
        PutCase{"CompareFirstSameSendsNothing", 2, 7, "SMITH     ", 0x101, TEZ_OK, 10, {}},
        PutCase{"CompareFirstDiffers", 2, 7, "SMYTH", 0x101, TEZ_OK, 5, {{87, "SMYTH"}}},
        PutCase{"CompareFirstSendsOnlyChangedParts",
                2,
                7,
                "SMITH     XXXXX",
                0x102,
                TEZ_OK,
                15,
                {{103, "XXXXX"}}},
        PutCase{"CursorStart", 0, 0, "HI", 0x01, TEZ_OK, 2, {{162, "HI"}}},
        PutCase{"RowOutsideTheScreen", 25, 1, "HI", 0x01, TEZ_ERR_BAD_ROWCOL, 2, {}},
        PutCase{"ColumnOutsideTheScreen", 2, 81, "HI", 0x01, TEZ_ERR_BAD_ROWCOL, 2, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// On this screen the last field is unprotected and runs past position 1920 to the top of the
// screen, so one field has two separate parts.
class PutDataWrapped : public teztest::ScreenTest {
protected:
    std::string Screens() const override { return teztest::kWrapScreen; }
    std::string FirstScreen() const override { return "wrap"; }
};

// A write that starts in the wrapped part of the last field fills up to the
// first attribute byte and goes no further: the last field has no next.
TEST_F(PutDataWrapped, StartInTheWrappedPartStopsBeforeTheFirstAttribute) {
    // Far more data than the ten positions that are left, so the end of the field and not the end
    // of the data has to stop the write.
    const std::string data(120, 'Q');
    uint16_t length = static_cast<uint16_t>(data.size());
    EXPECT_EQ(TEZ_PsPutData(handle_, 2, 10, data.data(), &length, 0x02), TEZ_OK);
    // Row 2, column 10 is 90, and ten characters fill 90 to 99, right before the first attribute
    // byte at 100.
    EXPECT_EQ(length, 10);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{90, std::string(10, 'Q')}}));
}

// Row 24, column 61 is 23 * 80 + 61 = 1901, so twenty positions remain up to 1920. With option
// 0x01 the write ends there and does not carry on into the part at the top.
TEST_F(PutDataWrapped, TheLastFieldTakesOnlyItsOwnPart) {
    const std::string data(40, 'Q');
    uint16_t length = static_cast<uint16_t>(data.size());
    EXPECT_EQ(TEZ_PsPutData(handle_, 24, 61, data.data(), &length, 0x01), TEZ_OK);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{1901, std::string(20, 'Q')}}));
}

TEST_F(PutData, WrittenFieldsCarryTheModifiedTagInCacheAndOnTheHost) {
    uint16_t length = 3;
    ASSERT_EQ(TEZ_PsPutData(handle_, 2, 7, "JOE", &length, 0), TEZ_OK);
    // No refresh comes between the put and this check, so the put itself must have set the
    // modified bit (0x01) in the cached attribute. The field at 102 got no data and must stay
    // unmarked.
    EXPECT_EQ(CachedField(86)->Attr & 0x01, 0x01);
    EXPECT_EQ(CachedField(102)->Attr & 0x01, 0x00);
    // JOE replaces just the first three letters of SMITH; the put does not blank the rest of the
    // field.
    EXPECT_EQ(HostRow(2).substr(0, 16), " NAME JOETH     ");
    // Brings the cache up to date from the host, so that the attribute checked afterwards is the
    // host's own and not the one the put left behind.
    ASSERT_EQ(TEZ_PsUpdate(handle_, 1), 1);
    ASSERT_EQ(UpdatePSifNecessary(record_), TEZ_OK);
    EXPECT_EQ(CachedField(86)->Attr, 0xC1);
}

TEST_F(PutData, DriverFailureMidWayKeepsWhatWasSentAndTheLength) {
    // Makes the second call of function 15, the write, return code 9: the field at 87 succeeds and
    // the one at 103 fails.
    Sim().FailCall(15, 2, 9);
    uint16_t length = static_cast<uint16_t>(kThirty.size());
    EXPECT_EQ(TEZ_PsPutData(handle_, 2, 7, kThirty.data(), &length, 0x02), TEZ_ERR_HLLAPI);
    // On this error the length keeps its input value, so it does not tell the caller that ten
    // characters already reached the host.
    EXPECT_EQ(length, 30);
    // The refused write is logged too, hence two entries although one field changed.
    EXPECT_EQ(Writes().size(), 2u);
    EXPECT_EQ(HostRow(2).substr(6, 10), "ABCDEFGHIJ");
    EXPECT_EQ(Cached(87, 10), "ABCDEFGHIJ");
}

TEST_F(PutData, NullPointersAreRefusedBeforeTheGate) {
    uint16_t length = 2;
    EXPECT_EQ(TEZ_PsPutData(handle_, 2, 7, nullptr, &length, 0), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(TEZ_PsPutData(handle_, 2, 7, "AB", nullptr, 0), TEZ_ERR_NULL_ARGUMENT);
    // Not even the connect may be sent, which a call that got as far as the gate would show in the
    // log.
    EXPECT_TRUE(Sim().Requests().empty());
}

TEST_F(PutData, GateErrorsComeBackUnchanged) {
    uint16_t length = 2;
    EXPECT_EQ(TEZ_PsPutData(0, 2, 7, "AB", &length, 0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_PsPutData(2, 2, 7, "AB", &length, 0), TEZ_ERR_BAD_HANDLE);
    EXPECT_TRUE(Writes().empty());
}

}  // namespace

namespace {

// Option 0x40 of the data and field calls: the emulator is not asked
// whether the screen changed; only the gate's connect and the write reach it.
struct NoRefreshCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    int16_t (*call)(int16_t handle, uint16_t* length);
    // Expected function numbers in order, each followed by a blank: 1 is the connect, 15 the write
    // and 24 the question whether the host changed the screen.
    std::string functions;
};

void PrintTo(const NoRefreshCase& c, std::ostream* os) { *os << c.name; }

class NoRefresh : public PutData, public ::testing::WithParamInterface<NoRefreshCase> {};

TEST_P(NoRefresh, AsksNothingButTheConnectAndTheWrite) {
    uint16_t length = 2;
    // Accepts each result that is not an error, because this test is about the requests and not
    // about the code returned.
    EXPECT_GE(GetParam().call(handle_, &length), 0);
    std::string functions;
    for (const auto& r : Sim().Requests()) functions += std::to_string(r.function) + " ";
    EXPECT_EQ(functions, GetParam().functions);
}

// At namespace scope because the lambdas without captures need a buffer they can reach; the length
// of 2 fits well inside it.
char g_read[8];

// The last case leaves out 0x40 as a contrast: 24 then shows up between the connect and the write,
// which proves that its absence in the others comes from the option.
INSTANTIATE_TEST_SUITE_P(
    Calls, NoRefresh,
    ::testing::Values(
        NoRefreshCase{"PutData",
                      [](int16_t h, uint16_t* n) { return TEZ_PsPutData(h, 2, 7, "AB", n, 0x41); },
                      "1 15 "},
        NoRefreshCase{
            "GetData",
            [](int16_t h, uint16_t* n) { return TEZ_PsGetData(h, 2, 7, g_read, n, 0x40, ' '); },
            "1 "},
        NoRefreshCase{"PutField",
                      [](int16_t h, uint16_t* n) { return TEZ_PsPutField(h, 2, 7, "AB", n, 0x40); },
                      "1 15 "},
        NoRefreshCase{
            "GetField",
            [](int16_t h, uint16_t* n) { return TEZ_PsGetField(h, 2, 7, g_read, n, 0x40); }, "1 "},
        NoRefreshCase{"PutDataRefreshes",
                      [](int16_t h, uint16_t* n) { return TEZ_PsPutData(h, 2, 7, "AB", n, 0x01); },
                      "1 24 15 "}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
