// Session connection and the session list, in both builds of the driver.
#include <cstring>

#include "driver_host.h"
#include "scenarios.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

// Drives session connection, release and listing against a simulated emulator and checks what each
// step leaves behind: return codes, logged HLLAPI requests, words in records and table entries,
// and message boxes. A test builds a DriverSession for one build, scripts a failure with FailCall
// before the driver call it is meant for, then compares the results. The log is compared without
// clearing it first, so a new DriverSession has to start with an empty one. ClearLog separates the
// phases of tests that check the log twice.
class SessionTest : public ::testing::TestWithParam<Variant> {
protected:
    bool Pcm() const { return GetParam() == Variant::Pcm; }
    // Tests that call AllocateSession themselves, or that look only at the session table, pass
    // false; the default hands them a session that is already allocated.
    DriverSession Start(bool allocate = true) {
        return DriverSession({GetParam()}, kSessions, allocate);
    }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, SessionTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(SessionTest, AllocateConnectsThenStartsNotificationForBoth) {
    DriverSession s = Start(false);
    // The record is built from table entry 0, so the flags and error words are read back from this
    // record and not from the table.
    alignas(8) SessionRecord record = DriverSession::RecordFor(s.Table().Entries[0]);
    ASSERT_EQ(s.Driver().AllocateSession(&record), TEZ_OK);

    const auto log = s.Sim().Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, HLLAPI_CONNECT_PS);
    EXPECT_EQ(log[0].lengthIn, Pcm() ? 4u : 1u);
    EXPECT_EQ(log[0].dataIn[0], 'A');
    EXPECT_EQ(log[1].function, HLLAPI_START_HOST_NOTIFICATION);
    EXPECT_EQ(log[1].lengthIn, 16u);
    // The PCM build pads the short name to four bytes, which puts the option byte at offset 4; the
    // other build has it at offset 1. Bytes takes a length because the embedded zeros would end an
    // ordinary C string after the A.
    const std::string expected = Pcm() ? Bytes("A\0\0\0B", 5) : Bytes("AB", 2);
    EXPECT_EQ(log[1].dataIn.substr(0, expected.size()), expected);
    EXPECT_EQ(log[1].rcOut, 0u);
    EXPECT_EQ(record.Connected, 1);
    EXPECT_EQ(record.HostBusy, 0);
    // Notification runs: the host's next screen is reported.
    s.Sim().SetScreen('A', "next");
    uint16_t status = 0;
    ASSERT_EQ(s.Driver().GetPS_Status(&record, &status), TEZ_OK);
    // Only bit 0 is checked; the other status bits may have any value here.
    EXPECT_EQ(status & 1, 1);
}

// A failure halfway must not leave the session connected: connect (1) succeeds, start notification
// (23) answers 2, and disconnect (2) undoes the connect. The record and the box name the step that
// failed, not the cleanup after it.
TEST_P(SessionTest, AllocateThatCannotStartNotificationDisconnects) {
    DriverSession s = Start(false);
    alignas(8) SessionRecord record = DriverSession::RecordFor(s.Table().Entries[0]);
    s.Sim().FailCall(HLLAPI_START_HOST_NOTIFICATION, 1, 2);
    EXPECT_EQ(s.Driver().AllocateSession(&record), TEZ_ERR_HLLAPI);
    EXPECT_THAT(s.Functions(), ElementsAre(1u, 23u, 2u));
    EXPECT_EQ(record.ErrRoutine, TEZ_ROUTINE_ALLOCATE_SESSION);
    EXPECT_EQ(record.ErrFunction, HLLAPI_START_HOST_NOTIFICATION);
    EXPECT_EQ(record.ErrCode, 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "TEZ ERROR - 101");
    EXPECT_EQ(Boxes()[0].text, "Error routine:11, hllapi function:23, hllapi returned:2");
    EXPECT_EQ(Boxes()[0].style, 16u);
}

// Code 5 from the connect is no failure: the session counts as connected and only HostBusy tells
// the caller about it.
TEST_P(SessionTest, AllocateOnBusyHostSucceedsWithBusyFlag) {
    DriverSession s = Start(false);
    alignas(8) SessionRecord record = DriverSession::RecordFor(s.Table().Entries[0]);
    s.Sim().FailCall(HLLAPI_CONNECT_PS, 1, 5);
    EXPECT_EQ(s.Driver().AllocateSession(&record), TEZ_OK);
    EXPECT_EQ(record.HostBusy, 1);
    EXPECT_EQ(record.Connected, 1);
}

// Connect answering 11 (held by this program already): one disconnect and
// one more connect, whose code decides.
struct RetryCase {
    // 0 means that no second failure is scripted, so the second connect succeeds.
    uint32_t secondCode;
    int16_t result;
};
// GoogleTest finds this overload through the namespace of RetryCase, so it has to stay beside the
// type; without it a failing case is printed as raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << "second code " << c.secondCode; }

class ConnectRetryTest : public ::testing::TestWithParam<std::tuple<Variant, RetryCase>> {};

// Failures scripted for the same function are used up in order. With secondCode 4 the first
// connect answers 11, the disconnect succeeds and the second connect answers 4, which is accepted
// as connected but busy.
TEST_P(ConnectRetryTest, SecondConnectDecides) {
    const auto [variant, c] = GetParam();
    DriverSession s({variant}, kSessions);
    s.Sim().FailCall(HLLAPI_CONNECT_PS, 1, 11);
    if (c.secondCode != 0) s.Sim().FailCall(HLLAPI_CONNECT_PS, 1, c.secondCode);
    SharedSessionEntry& entry = s.Table().Entries[0];
    // Cleared so that a 1 found afterwards can only come from ConnectSession, not from the setup.
    entry.Connected = 0;
    EXPECT_EQ(s.Driver().ConnectSession(&entry), c.result);

    const auto log = s.Sim().Requests();
    // The enhanced interface (PCM build) requires the length 4 for a connect.
    const uint32_t connectLength = variant == Variant::Pcm ? 4u : 1u;
    // Exactly three requests: a second 11 must not start another round of disconnect and connect.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].function, HLLAPI_CONNECT_PS);
    EXPECT_EQ(log[0].lengthIn, connectLength);
    EXPECT_EQ(log[1].function, HLLAPI_DISCONNECT_PS);
    EXPECT_EQ(log[1].lengthIn, 0u);
    EXPECT_EQ(log[2].function, HLLAPI_CONNECT_PS);
    EXPECT_EQ(log[2].lengthIn, connectLength);
    EXPECT_EQ(log[2].dataIn[0], 'A');
    if (c.result == TEZ_OK) {
        EXPECT_EQ(entry.Connected, 1);
        EXPECT_EQ(entry.ErrRoutine, 0);
        EXPECT_TRUE(Boxes().empty());
    } else {
        EXPECT_EQ(entry.Connected, 0);
        EXPECT_EQ(entry.ErrRoutine, TEZ_ROUTINE_CONNECT_SESSION);
        EXPECT_EQ(entry.ErrFunction, HLLAPI_CONNECT_PS);
        EXPECT_EQ(entry.ErrCode, static_cast<int16_t>(c.secondCode));
        ASSERT_EQ(Boxes().size(), 1u);
    }
    // Checked for failures too: codes 1 and 11 must leave the busy flag at 0.
    EXPECT_EQ(entry.ConnectBusy, c.secondCode == 4 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(DriverBuilds, ConnectRetryTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::Values(RetryCase{0, TEZ_OK},
                                                              RetryCase{4, TEZ_OK},
                                                              RetryCase{11, TEZ_ERR_HLLAPI},
                                                              RetryCase{1, TEZ_ERR_HLLAPI})));

// ConnectSession works on a table entry, and TezRecordAsEntry lets it work on a session record
// instead. What it writes as ErrRoutine, ErrFunction and ErrCode of an entry lands in the
// ConnectErr words of the record, so the two layouts must stay in step.
TEST_P(SessionTest, ConnectThroughSessionRecordUsesConnectWords) {
    DriverSession s = Start();
    s.Sim().FailCall(HLLAPI_CONNECT_PS, 1, 9);
    EXPECT_EQ(s.Driver().ConnectSession(TezRecordAsEntry(s.Rec())), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ConnectErrRoutine, TEZ_ROUTINE_CONNECT_SESSION);
    EXPECT_EQ(s.Record().ConnectErrFunction, HLLAPI_CONNECT_PS);
    EXPECT_EQ(s.Record().ConnectErrCode, 9);
    EXPECT_EQ(s.Record().ErrRoutine, 0);  // the last-failure words are not touched
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error routine:12, hllapi function:1, hllapi returned:9");
}

// Deallocation always stops notification, connects, disconnects and clears
// Connected; the first failing step is reported.
struct DeallocCase {
    uint32_t function;  // 0: no failure
    uint32_t code;
    // The complete expected sequence, so an extra or a skipped request fails the case as well.
    std::vector<uint32_t> requests;
    int16_t errFunction;
};
void PrintTo(const DeallocCase& c, std::ostream* os) {
    *os << "function " << c.function << " answers " << c.code;
}

class DeallocateTest : public ::testing::TestWithParam<std::tuple<Variant, DeallocCase>> {};

// The scripted failure hits one of the three steps: stop notification (25), connect (1) or
// disconnect (2). The checks before the branch hold for failures too, so Connected ends at 0
// whatever step failed.
TEST_P(DeallocateTest, ReportsFirstFailingStep) {
    const auto [variant, c] = GetParam();
    DriverSession s({variant}, kSessions);
    if (c.function != 0) s.Sim().FailCall(c.function, 1, c.code);
    const int16_t result = s.Driver().DeAllocateSession(s.Rec());
    EXPECT_EQ(s.Functions(), c.requests);
    // Both builds send length 4 here, unlike the connect in AllocateSession, where the length
    // depends on the build.
    EXPECT_EQ(s.Sim().Requests(HLLAPI_STOP_HOST_NOTIFICATION)[0].lengthIn, 4u);
    EXPECT_EQ(s.Sim().Requests(HLLAPI_STOP_HOST_NOTIFICATION)[0].dataIn[0], 'A');
    EXPECT_EQ(s.Record().Connected, 0);
    if (c.function == 0) {
        EXPECT_EQ(result, TEZ_OK);
        EXPECT_TRUE(Boxes().empty());
        return;
    }
    EXPECT_EQ(result, TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_DEALLOCATE_SESSION);
    EXPECT_EQ(s.Record().ErrFunction, c.errFunction);
    EXPECT_EQ(s.Record().ErrCode, static_cast<int16_t>(c.code));
    EXPECT_EQ(Boxes().size(), 1u);
}

// A connect that answers 4 is still followed by the disconnect, yet it is reported as an error,
// although ConnectSession accepts the same code. A connect that answers 1 ends the sequence at
// {25, 1}, with no disconnect.
INSTANTIATE_TEST_SUITE_P(DriverBuilds, DeallocateTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::Values(DeallocCase{0, 0, {25, 1, 2}, 0},
                                                              DeallocCase{25, 8, {25, 1, 2}, 25},
                                                              DeallocCase{1, 4, {25, 1, 2}, 1},
                                                              DeallocCase{1, 1, {25, 1}, 1},
                                                              DeallocCase{2, 9, {25, 1, 2}, 2})));

// Availability is found by trying: a connect that works is undone at once, a refused one needs no
// disconnect and raises no box. The connect has length 4 in both builds.
TEST_P(SessionTest, SessionAvailabilityConnectsAndDisconnects) {
    DriverSession s = Start(false);
    alignas(8) SessionRecord host = DriverSession::RecordFor(s.Table().Entries[0]);
    EXPECT_EQ(s.Driver().IsSessionAvailable(&host), 1);
    EXPECT_THAT(s.Functions(), ElementsAre(1u, 2u));
    EXPECT_EQ(s.Sim().Requests(1)[0].lengthIn, 4u);

    s.Sim().ClearLog();
    alignas(8) SessionRecord printer = host;
    // B is in the scenario but is not a host session, which is also why the startup table goes
    // from A straight to C.
    printer.ShortName = 'B';
    EXPECT_EQ(s.Driver().IsSessionAvailable(&printer), 0);
    EXPECT_THAT(s.Functions(), ElementsAre(1u));
    EXPECT_TRUE(Boxes().empty());

    // Code 4 still means available; it only sets HostBusy in the record passed in.
    s.Sim().FailCall(HLLAPI_CONNECT_PS, 1, 4);
    EXPECT_EQ(s.Driver().IsSessionAvailable(&host), 1);
    EXPECT_EQ(host.HostBusy, 1);
}

TEST_P(SessionTest, StartupListsHostSessionsOnly) {
    DriverSession s = Start(false);
    const SharedSessionTable& t = s.Table();
    ASSERT_EQ(t.Header.SessionCount, 2);
    EXPECT_EQ(t.Entries[0].ShortName, 'A');
    EXPECT_EQ(t.Entries[1].ShortName, 'C');
    EXPECT_EQ(t.Entries[1].PsSize, 27 * 132);
    // Entries made at startup have 0 here, while UpdateSessionTable gives the ones it adds a 1.
    EXPECT_EQ(t.Entries[0].Reserved41, 0);
}

// The first update appends E behind A and C without changing a byte of their entries. The second
// finds E already listed, so it sends only the session query and leaves the whole table as it was.
TEST_P(SessionTest, UpdateAddsNewHostSessionOnce) {
    DriverSession s = Start(false);
    // A copy, not a reference, because the update changes the table in place.
    SharedSessionTable before = s.Table();
    s.Sim().ShowSession('E');
    ASSERT_EQ(s.Driver().UpdateSessionTable(&s.Table()), TEZ_OK);

    const SharedSessionTable& t = s.Table();
    ASSERT_EQ(t.Header.SessionCount, 3);
    EXPECT_EQ(std::memcmp(&t.Entries[0], &before.Entries[0], 2 * sizeof(SharedSessionEntry)), 0);
    const SharedSessionEntry& e = t.Entries[2];
    EXPECT_EQ(e.ShortName, 'E');
    // 33 bytes: the 5 letters of the name, 27 spaces up to 32, then the terminating zero.
    EXPECT_EQ(std::string(e.LongName, 33), std::string("HOSTE") + std::string(27, ' ') + '\0');
    EXPECT_EQ(e.HostSession, 1);
    EXPECT_EQ(e.DisplayType, TEZ_DISPLAY_3270);
    EXPECT_EQ(e.PsSize, 1920);
    EXPECT_EQ(e.SessionClass, TEZ_SESSION_CLASS_HOST);
    EXPECT_EQ(e.Reserved41, 1);
    EXPECT_EQ(e.Status, TEZ_STATUS_FREE);
    const auto status = s.Sim().Requests(HLLAPI_QUERY_SESSION_STATUS);
    // Only the new session is asked for its status; A and C are not queried again.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].dataIn[0], 'E');
    EXPECT_EQ(status[0].lengthIn, Pcm() ? 20u : 18u);
    EXPECT_EQ(s.Sim().Requests(HLLAPI_QUERY_SESSIONS)[0].lengthIn, Pcm() ? 416u : 312u);

    s.Sim().ClearLog();
    const SharedSessionTable once = s.Table();
    ASSERT_EQ(s.Driver().UpdateSessionTable(&s.Table()), TEZ_OK);
    EXPECT_THAT(s.Functions(), ElementsAre(10u));
    EXPECT_EQ(std::memcmp(&once, &s.Table(), sizeof once), 0);
}

TEST_P(SessionTest, UpdateWithFullTableRefusesNewSession) {
    DriverSession s = Start(false);
    SharedSessionTable& t = s.Table();
    for (int i = t.Header.SessionCount; i < TEZ_MAX_SESSIONS; ++i)
        t.Entries[i].ShortName = static_cast<char>('a' + i);
    t.Header.SessionCount = TEZ_MAX_SESSIONS;
    EXPECT_EQ(s.Driver().UpdateSessionTable(&t), TEZ_OK);  // nothing new yet
    s.Sim().ShowSession('E');
    EXPECT_EQ(s.Driver().UpdateSessionTable(&t), TEZ_ERR_TABLE_FULL);
    EXPECT_EQ(t.Header.SessionCount, TEZ_MAX_SESSIONS);
}

// The PCM build swallows the failure: it returns TEZ_OK and leaves every byte of the table alone,
// error words included. The other build reports it through entry 0 and a box. Neither adds E.
TEST_P(SessionTest, UpdateWhenQuerySessionsFailsDependsOnBuild) {
    DriverSession s = Start(false);
    const SharedSessionTable before = s.Table();
    s.Sim().ShowSession('E');
    s.Sim().FailCall(HLLAPI_QUERY_SESSIONS, 1, 9);
    const int16_t result = s.Driver().UpdateSessionTable(&s.Table());
    const SharedSessionEntry& first = s.Table().Entries[0];
    if (Pcm()) {
        EXPECT_EQ(result, TEZ_OK);
        EXPECT_EQ(std::memcmp(&before, &s.Table(), sizeof before), 0);
        EXPECT_TRUE(Boxes().empty());
    } else {
        EXPECT_EQ(result, TEZ_ERR_HLLAPI);
        EXPECT_EQ(first.ErrRoutine, TEZ_ROUTINE_UPDATE_SESSION_TABLE);
        EXPECT_EQ(first.ErrFunction, HLLAPI_QUERY_SESSIONS);
        EXPECT_EQ(first.ErrCode, 9);
        EXPECT_EQ(s.Table().Header.SessionCount, 2);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Error routine:6, hllapi function:10, hllapi returned:9");
    }
}

TEST_P(SessionTest, UpdateWhenSessionStatusFailsReportsInFirstEntry) {
    DriverSession s = Start(false);
    s.Sim().ShowSession('E');
    s.Sim().FailCall(HLLAPI_QUERY_SESSION_STATUS, 1, 9);
    EXPECT_EQ(s.Driver().UpdateSessionTable(&s.Table()), TEZ_ERR_HLLAPI);
    const SharedSessionEntry& first = s.Table().Entries[0];
    EXPECT_EQ(first.ErrRoutine, TEZ_ROUTINE_UPDATE_SESSION_TABLE);
    EXPECT_EQ(first.ErrFunction, HLLAPI_QUERY_SESSION_STATUS);
    EXPECT_EQ(first.ErrCode, 9);
    // The new session is not counted when its status query fails, so the error is found in entry 0
    // and not in an entry for E.
    EXPECT_EQ(s.Table().Header.SessionCount, 2);
    ASSERT_EQ(Boxes().size(), 1u);  // no box of its own besides the report
    EXPECT_EQ(Boxes()[0].caption, "TEZ ERROR - 101");
}

TEST_P(SessionTest, VersionRecordAndParameters) {
    DriverSession s = Start(false);
    alignas(8) DriverVersion v{};
    // 12 characters and the terminator, so the date check below passes only if GetVerType
    // overwrites the text.
    std::memcpy(v.Date, "UNKNOWN     ", 13);
    EXPECT_EQ(s.Driver().GetVerType(&v), TEZ_OK);
    EXPECT_EQ(v.Major, 5);
    EXPECT_EQ(v.Minor, 0);
    EXPECT_EQ(v.EmulatorKind, 1);
    EXPECT_EQ(std::string(v.Date, 10), Bytes("11-Mar-97\0", 10));
    EXPECT_EQ(s.Driver().SetParms(0x12345678u), TEZ_OK);
    // Neither call sends a request to the emulator.
    EXPECT_TRUE(s.Sim().Requests().empty());
}

}  // namespace
}  // namespace teztest
