// The length word each request gets, what a failing answer means, and the
// pass-through's reconnect after a file transfer, in both driver builds.
#include <cstring>

#include "driver_host.h"
#include "scenarios.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

class LengthsTest : public ::testing::TestWithParam<Variant> {
protected:
    bool Pcm() const { return GetParam() == Variant::Pcm; }
    uint32_t ConnectLength() const { return Pcm() ? 4u : 1u; }
    DriverSession Start(bool allocate = true) {
        return DriverSession({GetParam()}, kSessions, allocate);
    }

    // Puts the cursor at 1900 and asks for it, so that a length word
    // carried over from a request would be 1900.
    static void AskCursorAt1900(DriverSession& s) {
        ASSERT_EQ(s.Driver().SetCursor(1900, s.Rec()), TEZ_OK);
        ASSERT_EQ(s.Driver().GetCursor(s.Rec()), 1900);
        s.Sim().ClearLog();
    }
    static uint32_t LengthOf(DriverSession& s, uint32_t function) {
        const auto log = s.Sim().Requests(function);
        EXPECT_FALSE(log.empty()) << function;
        return log.empty() ? 0 : log.back().lengthIn;
    }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, LengthsTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

// No request takes the length word that an earlier one returned.
TEST_P(LengthsTest, EachRequestGetsTheLengthItsDescriptionGives) {
    DriverSession s = Start();
    struct Step {
        const char* name;
        uint32_t function;
        uint32_t length;
        void (*run)(DriverSession&);
    };
    const Step steps[] = {
        {"set cursor", HLLAPI_SET_CURSOR, 0,
         [](DriverSession& d) { d.Driver().SetCursor(5, d.Rec()); }},
        {"host update", HLLAPI_QUERY_HOST_UPDATE, ConnectLength(),
         [](DriverSession& d) {
             uint16_t status = 0;
             d.Driver().GetPS_Status(d.Rec(), &status);
         }},
        {"keyboard wait", HLLAPI_WAIT, 0,
         [](DriverSession& d) { d.Driver().IsKeyboardLocked(d.Rec()); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        AskCursorAt1900(s);
        step.run(s);
        EXPECT_EQ(LengthOf(s, step.function), step.length);
    }
    AskCursorAt1900(s);
    ASSERT_EQ(s.Driver().DeAllocateSession(s.Rec()), TEZ_OK);
    EXPECT_THAT(s.Functions(), ElementsAre(25u, 1u, 2u));
    EXPECT_EQ(LengthOf(s, HLLAPI_CONNECT_PS), ConnectLength());
    EXPECT_EQ(LengthOf(s, HLLAPI_DISCONNECT_PS), 0u);
}

TEST_P(LengthsTest, DisconnectAfterFailedNotificationStartGetsItsOwnLength) {
    DriverSession s = Start(false);
    alignas(8) SessionRecord record = DriverSession::RecordFor(s.Table().Entries[0]);
    s.Sim().FailCall(HLLAPI_START_HOST_NOTIFICATION, 1, 2);
    EXPECT_EQ(s.Driver().AllocateSession(&record), TEZ_ERR_HLLAPI);
    EXPECT_THAT(s.Functions(), ElementsAre(1u, 23u, 2u));
    EXPECT_EQ(LengthOf(s, HLLAPI_DISCONNECT_PS), 0u);
}

// A failing host-update query fails the copy; nothing is copied.
TEST_P(LengthsTest, FailingHostUpdateFailsTheScreenCopy) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_QUERY_HOST_UPDATE, 1, 9);
    char buffer[3564] = {};
    uint16_t size = sizeof buffer;
    EXPECT_EQ(s.Driver().GetEntirePS(buffer, &size, s.Rec()), TEZ_ERR_HLLAPI);
    EXPECT_TRUE(s.Sim().Requests(HLLAPI_COPY_PS).empty());
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_QUERY_HOST_UPDATE);
    EXPECT_EQ(s.Record().ErrCode, 9);
}

// After a transfer the pass-through connects the session again with the
// connect's own name buffer and length, not the caller's length word.
TEST_P(LengthsTest, ReconnectAfterATransferPassesTheConnectLength) {
    DriverSession s = Start();
    char transfer[40] = "FILE.TXT A:FILE TXT";
    uint16_t length = 37, rc = 0;
    s.Driver().xhllapi(s.Rec(), HLLAPI_SEND_FILE, transfer, &length, &rc);
    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].function, HLLAPI_DISCONNECT_PS);
    EXPECT_EQ(log[1].function, HLLAPI_SEND_FILE);
    EXPECT_EQ(log[1].lengthIn, 37u);
    EXPECT_EQ(log[2].function, HLLAPI_CONNECT_PS);
    EXPECT_EQ(log[2].lengthIn, ConnectLength());
    EXPECT_EQ(log[2].dataIn[0], 'A');
    EXPECT_EQ(length, log[1].lengthOut) << "the caller keeps the transfer's outcome";
    EXPECT_EQ(rc, log[1].rcOut);
}

TEST_P(LengthsTest, PassThroughWithoutItsWordsDoesNothing) {
    DriverSession s = Start();
    char data[4] = "A";
    uint16_t length = 1, rc = 0;
    s.Driver().xhllapi(s.Rec(), HLLAPI_CONNECT_PS, data, nullptr, &rc);
    s.Driver().xhllapi(s.Rec(), HLLAPI_CONNECT_PS, data, &length, nullptr);
    s.Driver().xhllapi(s.Rec(), HLLAPI_CONNECT_PS, nullptr, &length, &rc);
    EXPECT_TRUE(s.Sim().Requests().empty());
}

}  // namespace
}  // namespace teztest
