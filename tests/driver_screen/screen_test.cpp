// Screen primitives: the requests they make and how they read the answers.
#include <cstring>

#include "driver_host.h"
#include "scenarios.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

// Runs each test in both driver builds. Sessions are made inside the tests, so none shares
// emulator or record state with another.
class ScreenTest : public ::testing::TestWithParam<Variant> {
protected:
    // Kind 1 is the default, and the copy tests rely on it: kinds 3 and 4 copy the screen with
    // another function.
    DriverSession Start(int kind = 1) { return DriverSession({GetParam(), kind}, kSessions); }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, ScreenTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

// The size is rows times columns as the session status gives them: 24 x 80 = 1920 for session A.
TEST_P(ScreenTest, SizeFromSessionStatus) {
    DriverSession s = Start();
    EXPECT_EQ(s.Driver().GetPS_Size(s.Rec()), 1920);
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_QUERY_SESSION_STATUS);
    EXPECT_EQ(log[0].dataIn[0], 'A');
    // The two builds pass different lengths for the same query, so the expected word depends on
    // the variant.
    EXPECT_EQ(log[0].lengthIn, GetParam() == Variant::Pcm ? 20u : 18u);

    // Entry 1 is session C, as its size shows: 27 x 132 = 3564. The record is made from the table
    // entry alone, with no AllocateSession for it here.
    alignas(8) SessionRecord wide = DriverSession::RecordFor(s.Table().Entries[1]);
    EXPECT_EQ(s.Driver().GetPS_Size(&wide), 3564);

    s.Sim().FailCall(HLLAPI_QUERY_SESSION_STATUS, 1, 9);
    // A failed query falls back to 1920, even for this session of 3564, and shows no box. The
    // caller cannot tell the fallback from a real 24 x 80 screen.
    EXPECT_EQ(s.Driver().GetPS_Size(&wide), 1920);
    EXPECT_TRUE(Boxes().empty());
}

// An answer of the host-update query and the status the driver must make of it.
struct UpdateCase {
    uint32_t code;
    uint16_t status;
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << "code " << c.code; }

class HostUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

// The answer is injected, so each code can be tried without a real change on the host. All of
// these codes are results and not failures, hence TEZ_OK throughout.
TEST_P(HostUpdateTest, AnswerGivesStatus) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.Sim().FailCall(HLLAPI_QUERY_HOST_UPDATE, 1, GetParam().code);
    uint16_t status = 99;
    EXPECT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(status, GetParam().status);
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_QUERY_HOST_UPDATE);
    EXPECT_EQ(log[0].dataIn[0], 'A');
}

// The statuses do not follow the order of the codes: 22 gives 1 and 21 gives 2. Code 23 gives 3,
// which is both bits together.
INSTANTIATE_TEST_SUITE_P(DriverCodes, HostUpdateTest,
                         ::testing::Values(UpdateCase{0, 0}, UpdateCase{22, 1}, UpdateCase{21, 2},
                                           UpdateCase{23, 3}));

// The status is set to 0 on failure and not left at 99, so a caller must look at the result to
// tell a failure from "no update".
TEST_P(ScreenTest, HostUpdateFailureIsReported) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_QUERY_HOST_UPDATE, 1, 8);
    uint16_t status = 99;
    EXPECT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_ERR_HLLAPI);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_PS_STATUS);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_QUERY_HOST_UPDATE);
    EXPECT_EQ(s.Record().ErrCode, 8);
    EXPECT_EQ(Boxes().size(), 1u);
}

// A query uses up the update it reports: the second one after the screen change gives 0 again.
// Only bit 1 is tested on the first, as the other bit may be set with it.
TEST_P(ScreenTest, HostUpdateFollowsTheHost) {
    DriverSession s = Start();
    uint16_t status = 99;
    ASSERT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(status, 0);
    s.Sim().SetScreen('A', "next");
    ASSERT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(status & 1, 1);
    ASSERT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(status, 0);
}

// Changing the screen first leaves an update pending, so the driver has something to take before
// it copies. The size word goes in as the room in the buffer and comes back as the bytes used,
// 1920.
TEST_P(ScreenTest, EntireScreenWithAttributeBytes) {
    DriverSession s = Start();
    s.Sim().SetScreen('A', "next");
    std::vector<char> buffer(TEZ_PS_BUFFER_SIZE, '\x55');
    uint16_t size = TEZ_PS_BUFFER_SIZE;
    ASSERT_EQ(s.Driver().GetEntirePS(buffer.data(), &size, s.Rec()), TEZ_OK);
    EXPECT_EQ(size, 1920);

    // Update reports are taken until none is left, then size and copy.
    const auto log = s.Sim().Requests();
    // The shortest run is four requests: one query that reports a change, one that reports none,
    // the session status and the copy. The check also keeps n - 3 below from wrapping.
    ASSERT_GE(log.size(), 4u);
    const size_t n = log.size();
    for (size_t i = 0; i + 2 < n; ++i) EXPECT_EQ(log[i].function, HLLAPI_QUERY_HOST_UPDATE);
    EXPECT_NE(log[0].rcOut, 0u);
    // The last query before the copy found nothing new, so the copy is taken from a screen that
    // has settled.
    EXPECT_EQ(log[n - 3].rcOut, 0u);
    EXPECT_EQ(log[n - 2].function, HLLAPI_QUERY_SESSION_STATUS);
    EXPECT_EQ(log[n - 1].function, HLLAPI_COPY_PS);
    EXPECT_EQ(log[n - 1].lengthIn, 1920u);
    // The return-code word is an input as well; PutString and SetCursor send their position in it,
    // and here it is 1.
    EXPECT_EQ(log[n - 1].rcIn, 1u);

    const std::string text = s.Sim().ScreenText('A');
    // Row 2: attribute byte, "VALUE  ", attribute byte, input field.
    EXPECT_GE(static_cast<uint8_t>(buffer[80]), 0xC0);
    // Buffer indexes count from 0, so row 2 begins at 80 with its attribute. The seven characters
    // of "VALUE  " fill 81 to 87, which puts the next attribute at 88.
    EXPECT_EQ(std::string(buffer.data() + 81, 5), "VALUE");
    EXPECT_GE(static_cast<uint8_t>(buffer[88]), 0xC0);
    EXPECT_EQ(std::string(buffer.data() + 1, 11), text.substr(1, 11));
    // Nothing may be written past the 1920 bytes, even though the caller offered more room.
    EXPECT_EQ(buffer[1920], '\x55');
}

// With a change reported on every query, waiting for a quiet answer would never end. The driver
// has to stop asking after at most 16 queries and copy the screen as it is.
TEST_P(ScreenTest, EntireScreenIsCopiedWhileTheHostKeepsChangingIt) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_QUERY_HOST_UPDATE, 1, 22, 0);  // every query: changed
    std::vector<char> buffer(TEZ_PS_BUFFER_SIZE);
    uint16_t size = TEZ_PS_BUFFER_SIZE;
    ASSERT_EQ(s.Driver().GetEntirePS(buffer.data(), &size, s.Rec()), TEZ_OK);
    EXPECT_EQ(s.Sim().Requests(HLLAPI_COPY_PS).size(), 1u);
    EXPECT_LE(s.Sim().Requests(HLLAPI_QUERY_HOST_UPDATE).size(), 16u);
}

// One byte too few is enough to be refused. The check comes before the copy request, the size word
// keeps the caller's value, and no box appears since the emulator did not fail.
TEST_P(ScreenTest, EntireScreenRefusesSmallBuffer) {
    DriverSession s = Start();
    std::vector<char> buffer(1920);
    uint16_t size = 1919;
    EXPECT_EQ(s.Driver().GetEntirePS(buffer.data(), &size, s.Rec()), TEZ_ERR_PS_BUFFER);
    EXPECT_EQ(size, 1919);
    EXPECT_TRUE(s.Sim().Requests(HLLAPI_COPY_PS).empty());
    EXPECT_TRUE(Boxes().empty());
}

class StringCopyTest : public ::testing::TestWithParam<std::tuple<Variant, int>> {};

// These kinds must use Copy Presentation Space to String and not send the other copy at all; the
// result in the buffer looks the same to the caller.
TEST_P(StringCopyTest, KindsThreeAndFourCopyAsString) {
    const auto [variant, kind] = GetParam();
    DriverSession s({variant, kind}, kSessions);
    std::vector<char> buffer(1920);
    uint16_t size = 1920;
    ASSERT_EQ(s.Driver().GetEntirePS(buffer.data(), &size, s.Rec()), TEZ_OK);
    EXPECT_TRUE(s.Sim().Requests(HLLAPI_COPY_PS).empty());
    const auto copy = s.Sim().Requests(HLLAPI_COPY_PS_TO_STRING);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].rcIn, 1u);
    EXPECT_EQ(copy[0].lengthIn, 1920u);
    // Index 0 holds the attribute that opens row 1, so the text begins at 1.
    EXPECT_EQ(std::string(buffer.data() + 1, 9), "MAIN MENU");
}

INSTANTIATE_TEST_SUITE_P(DriverKinds, StringCopyTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::Values(3, 4)));

// A code from the copy request, with the result and the HostBusy value it must lead to.
struct CopyCase {
    uint32_t code;
    int16_t result;
    uint16_t hostBusy;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << "code " << c.code; }

class EntireScreenAnswerTest : public ::testing::TestWithParam<CopyCase> {};

// Codes 4 and 5 count as success and only mark the host busy; 9 and 1 are failures, which are
// recorded and shown.
TEST_P(EntireScreenAnswerTest, CopyAnswer) {
    const CopyCase c = GetParam();
    DriverSession s({Variant::Pcm}, kSessions);
    s.Sim().FailCall(HLLAPI_COPY_PS, 1, c.code);
    std::vector<char> buffer(1920);
    uint16_t size = 1920;
    EXPECT_EQ(s.Driver().GetEntirePS(buffer.data(), &size, s.Rec()), c.result);
    EXPECT_EQ(s.Record().HostBusy, c.hostBusy);
    if (c.result == TEZ_ERR_HLLAPI) {
        // Reported as Copy Presentation Space to String whichever was used.
        EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_ENTIRE_PS);
        EXPECT_EQ(s.Record().ErrFunction, HLLAPI_COPY_PS_TO_STRING);
        EXPECT_EQ(s.Record().ErrCode, static_cast<int16_t>(c.code));
        EXPECT_EQ(Boxes().size(), 1u);
    } else {
        EXPECT_TRUE(Boxes().empty());
    }
}

// What a code means depends on the function: 5 passes as a busy success here, is a reported
// failure in PutString and gives TEZ_ERR_BUSY in SetCursor.
INSTANTIATE_TEST_SUITE_P(DriverCodes, EntireScreenAnswerTest,
                         ::testing::Values(CopyCase{4, TEZ_OK, 1}, CopyCase{5, TEZ_OK, 1},
                                           CopyCase{9, TEZ_ERR_HLLAPI, 0},
                                           CopyCase{1, TEZ_ERR_HLLAPI, 0}));

// Row 2, column 10 is position 80 + 10 = 90, the start of the input field; its attribute is at 89.
// The request carries just the 90, in its return-code word.
TEST_P(ScreenTest, PutStringWritesAtPosition) {
    DriverSession s = Start();
    const char data[] = "ALICE";
    EXPECT_EQ(s.Driver().PutString(data, 5, 90, 89, s.Rec()), TEZ_OK);
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_COPY_STRING_TO_PS);
    EXPECT_EQ(log[0].rcIn, 90u);
    EXPECT_EQ(log[0].lengthIn, 5u);
    EXPECT_EQ(log[0].dataIn, "ALICE");
    // Each row takes 81 characters in this text, so row 2 starts at index 81 and column 10 is at
    // 81 + 9 = 90. That this equals the screen position holds only for row 2: column 10 of row 3
    // is position 170 but index 171.
    EXPECT_EQ(s.Sim().ScreenText('A').substr(81 + 9, 5), "ALICE");  // row 2 starts at 81
}

// Position 3 lies in the protected heading of row 1. The refusal comes from the emulator as code 5
// and is passed on through the record.
TEST_P(ScreenTest, PutStringOnProtectedTextFails) {
    DriverSession s = Start();
    EXPECT_EQ(s.Driver().PutString("XX", 2, 3, 1, s.Rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_PUT_STRING);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_COPY_STRING_TO_PS);
    EXPECT_EQ(s.Record().ErrCode, 5);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_P(ScreenTest, CursorQueryAndSet) {
    DriverSession s = Start();
    EXPECT_EQ(s.Driver().GetCursor(s.Rec()), 90);  // first input position, 2,10
    auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_QUERY_CURSOR_LOCATION);

    s.Sim().ClearLog();
    EXPECT_EQ(s.Driver().SetCursor(95, s.Rec()), TEZ_OK);
    log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_SET_CURSOR);
    EXPECT_EQ(log[0].rcIn, 95u);
    // Asks the emulator directly, so that a driver which merely remembered the value could not
    // pass.
    EXPECT_NE(s.Sim().State('A').find("cursor 95"), std::string::npos);
    EXPECT_EQ(s.Driver().GetCursor(s.Rec()), 95);
    // 5000 is beyond the 1920 positions. This has its own result code and shows no box, unlike a
    // failure of the request.
    EXPECT_EQ(s.Driver().SetCursor(5000, s.Rec()), TEZ_ERR_BAD_POSITION);
    EXPECT_TRUE(Boxes().empty());
}

// Positions count from 1, so 0 can stand for failure without being mistaken for a place on the
// screen.
TEST_P(ScreenTest, CursorQueryFailureGivesZero) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_QUERY_CURSOR_LOCATION, 1, 9);
    EXPECT_EQ(s.Driver().GetCursor(s.Rec()), 0);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_GET_CURSOR);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_QUERY_CURSOR_LOCATION);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

// "reported" is kept apart from the result because some errors are only returned: busy and bad
// position leave no error record and no box.
struct SetCursorCase {
    uint32_t code;
    int16_t result;
    uint16_t hostBusy;
    bool reported;
};
void PrintTo(const SetCursorCase& c, std::ostream* os) { *os << "code " << c.code; }

class SetCursorAnswerTest : public ::testing::TestWithParam<SetCursorCase> {};

TEST_P(SetCursorAnswerTest, Answer) {
    const SetCursorCase c = GetParam();
    DriverSession s({Variant::Non}, kSessions);
    s.Sim().FailCall(HLLAPI_SET_CURSOR, 1, c.code);
    EXPECT_EQ(s.Driver().SetCursor(100, s.Rec()), c.result);
    EXPECT_EQ(s.Record().HostBusy, c.hostBusy);
    EXPECT_EQ(Boxes().size(), c.reported ? 1u : 0u);
    // The 0 relies on the fresh record of a new session; an earlier reported error in the same
    // session would still be there.
    EXPECT_EQ(s.Record().ErrRoutine, c.reported ? TEZ_ROUTINE_SET_CURSOR : 0);
}

INSTANTIATE_TEST_SUITE_P(DriverCodes, SetCursorAnswerTest,
                         ::testing::Values(SetCursorCase{4, TEZ_ERR_BUSY, 1, false},
                                           SetCursorCase{5, TEZ_ERR_BUSY, 1, false},
                                           SetCursorCase{7, TEZ_ERR_BAD_POSITION, 0, false},
                                           SetCursorCase{9, TEZ_ERR_HLLAPI, 0, true}));

// ------------------------------------------------------------ find field

class FindFieldTest : public ScreenTest {};

// The tests belong to the suite FindFieldTest, which inherits Start() but not the parameters given
// to ScreenTest. Without this they would have no builds to run with.
INSTANTIATE_TEST_SUITE_P(DriverBuilds, FindFieldTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

// The position word is both input and output: it goes in as any place in the field, 95, and comes
// back as the field's first position, 90.
TEST_P(FindFieldTest, FoundFieldStart) {
    DriverSession s = Start();
    uint16_t position = 95;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "T ", &position), 0);
    EXPECT_EQ(position, 90);  // the field holding 95 starts after its attribute at 89
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].function, HLLAPI_FIND_FIELD_POSITION);
    EXPECT_EQ(log[0].dataIn.substr(0, 2), "T ");
    EXPECT_EQ(log[0].rcIn, 95u);
}

// Only the first request fails. The second asks for the field here, again from 95, and the
// position found is handed back although the result, 53, still says that the wanted field does not
// exist.
TEST_P(FindFieldTest, NoSuchFieldFallsBackToTheFieldHere) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_FIND_FIELD_POSITION, 1, 24);
    uint16_t position = 95;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "N ", &position), 53);
    EXPECT_EQ(position, 90);
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].dataIn.substr(0, 2), "T ");
    EXPECT_EQ(log[1].rcIn, 95u);
}

// Both the wanted field and the fallback fail here, so the position becomes 0. This is a normal
// answer for such a screen, so nothing is shown.
TEST_P(FindFieldTest, UnformattedScreenHasNoFields) {
    DriverSession s = Start();
    s.Sim().SetScreen('A', "plain");
    uint16_t position = 10;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "N ", &position), 5);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(s.Sim().Requests(HLLAPI_FIND_FIELD_POSITION).size(), 2u);
    EXPECT_TRUE(Boxes().empty());
}

// A field of length 0 (answer 28, no position): the next one starts two
// past the end of the field here, found from its start and its length,
// whatever the kind; the field here starts right after its attribute.
void ExpectNextAfterFieldHere(DriverSession& s) {
    s.Sim().FailCall(HLLAPI_FIND_FIELD_POSITION, 1, 28);
    uint16_t position = 95;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "N ", &position), 54);
    // Two field searches (31), then the length query (32). The search has to come first because
    // the sum below needs the start as well as the length.
    EXPECT_THAT(s.Functions(), ElementsAre(31u, 31u, 32u));
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 3u);
    // Begins at 1 to pass over the "N " request that was made to fail. Both follow-ups must start
    // from the caller's 95, not from a position found in between.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(log[i].dataIn.substr(0, 2), "T ");
        EXPECT_EQ(log[i].rcIn, 95u);
    }
    EXPECT_EQ(log[1].lengthOut, 90u);  // the field holding 95 starts at 90
    // For a field of length 8 this is 90 + 8 + 1 = 99: the last character is at 97, the next
    // attribute at 98, and the empty field starts behind it.
    EXPECT_EQ(position, log[1].lengthOut + log[2].lengthOut + 1);
}

TEST_P(FindFieldTest, ZeroLengthNextFieldIsPlacedAfterTheFieldHere) {
    DriverSession s = Start();
    ExpectNextAfterFieldHere(s);
}

// Kind 2 must give the same three requests and the same position as kind 1, so the placing may not
// depend on the kind.
TEST_P(FindFieldTest, ZeroLengthNextFieldTheSameOnOtherKinds) {
    DriverSession s = Start(2);
    ExpectNextAfterFieldHere(s);
}

// When the field here is itself the empty one, the position given is taken as its attribute: 95 +
// 1 = 96. No further request is needed, unlike the search for the next field.
TEST_P(FindFieldTest, ZeroLengthFieldHereStartsAfterThePosition) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_FIND_FIELD_POSITION, 1, 28);
    uint16_t position = 95;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "T ", &position), 54);
    EXPECT_EQ(position, 96);
    EXPECT_THAT(s.Functions(), ElementsAre(31u));
}

// Only particular answers, such as 24 and 28 above, have a fallback. Code 9 ends the search as a
// failure, with the record filled in and one box.
TEST_P(FindFieldTest, OtherAnswerIsReported) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_FIND_FIELD_POSITION, 1, 9);
    uint16_t position = 95;
    EXPECT_EQ(s.Driver().FindField(s.Rec(), "N ", &position), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_FIND_FIELD);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_FIND_FIELD_POSITION);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace teztest
