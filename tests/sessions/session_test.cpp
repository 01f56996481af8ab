// The session gate, allocation, deallocation and the session query, against
// the simulated emulator.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using teztest::TaskTest;

// ------------------------------------------------------------- the gate

class Gate : public TaskTest {};

// Handles are 1-based table positions, so with three sessions 4 is the first one past the end.
// None is allocated here, yet the answer is a bad handle and not an unallocated one: the range is
// checked first, before any connect.
TEST_F(Gate, HandleOutsideTheTableIsRefusedFirst) {
    ASSERT_EQ(Shared().Header.SessionCount, 3);  // the printer session is not listed
    for (int16_t handle : {int16_t{0}, int16_t{-1}, int16_t{4}, int16_t{27}, int16_t{-32768}}) {
        SessionRecord* record = nullptr;
        EXPECT_EQ(GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, 0), TEZ_ERR_BAD_HANDLE)
            << handle;
        EXPECT_EQ(TEZ_PsUpdate(handle, 0), TEZ_ERR_BAD_HANDLE) << handle;
    }
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), 0u);
}

// Session 1 is free and session 2 is marked ready in the shared table by another process. Both get
// the same code for every kind, because what counts is whether this task has a record.
TEST_F(Gate, SessionWithoutRecordOfThisTaskIsNotAllocated) {
    AllocateElsewhere(2);
    for (int16_t handle : {int16_t{1}, int16_t{2}}) {
        for (uint16_t kind = 0; kind <= 4; ++kind) {
            SessionRecord* record = nullptr;
            EXPECT_EQ(GetandVerify_Session(handle, &record, kind, 0), TEZ_ERR_NOT_ALLOCATED);
        }
    }
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), 0u);
}

TEST_F(Gate, RecordOfAnotherProcessIsRefusedUnlessTheOwnerIsNotChecked) {
    const int16_t handle = Allocate('A');
    SessionRecord* record = Record(handle);
    ASSERT_NE(record, nullptr);
    // Changes the owner in the task's own record, not in the shared table; the gate compares this
    // one.
    record->OwnerProcess = PlatProcessId() + 1;
    // Record() goes through the gate itself and so sends a connect. The log has to be cleared
    // after it, or the counts below would be off by one.
    Sim().ClearLog();
    for (const uint16_t kind : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{4}}) {
        SessionRecord* out = nullptr;
        EXPECT_EQ(GetandVerify_Session(handle, &out, kind, 0), TEZ_ERR_NOT_OWNER) << kind;
        EXPECT_EQ(out, nullptr);
    }
    // The owner is checked before the connect, so a refused call neither reaches the emulator nor
    // hands out the record.
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), 0u);
    SessionRecord* out = nullptr;
    EXPECT_EQ(GetandVerify_Session(handle, &out, TEZ_GATE_ANY_OWNER, 0), TEZ_OK);
    EXPECT_EQ(out, record);
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), 1u);
    record->OwnerProcess = PlatProcessId();
}

TEST_F(Gate, ConnectsToTheSessionLetter) {
    const int16_t handle = Allocate('B');
    // Allocation connects too; clearing the log leaves only the gate's own connect to be counted.
    Sim().ClearLog();
    SessionRecord* out = nullptr;
    ASSERT_EQ(GetandVerify_Session(handle, &out, TEZ_GATE_PLAIN, 0), TEZ_OK);
    const auto connects = Sim().Requests(HLLAPI_CONNECT_PS);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].dataIn.substr(0, 1), "B");
    EXPECT_EQ(out->ShortName, 'B');
}

TEST_F(Gate, FailedConnectFailsTheCallAndChangesNothing) {
    const int16_t a = Allocate('A');
    const int16_t b = Allocate('B');
    // Fetched before the failure is armed, since Record() connects and would use the failure up.
    SessionRecord* recordA = Record(a);
    ASSERT_EQ(TEZ_PsUpdate(a, 0), 0);  // connected last: A
    Sim().FailCall(HLLAPI_CONNECT_PS, 1, 1);
    SessionRecord* out = nullptr;
    EXPECT_EQ(GetandVerify_Session(b, &out, TEZ_GATE_PLAIN, 0), TEZ_ERR_HLLAPI);
    EXPECT_EQ(out, nullptr);
    // Must be checked before the next line: Record(b) connects to B, which would clear the mark on
    // A.
    EXPECT_EQ(recordA->Connected, 1);
    EXPECT_EQ(Record(b)->Status, TEZ_STATUS_READY);
}

TEST_F(Gate, ConnectedMarksTheLastConnectedSessionOfTheTask) {
    const int16_t a = Allocate('A');
    const int16_t b = Allocate('B');
    // The order of these two calls matters. Each one connects, so fetching B's record last is what
    // leaves B marked and A not.
    SessionRecord* recordA = Record(a);
    SessionRecord* recordB = Record(b);
    EXPECT_EQ(recordA->Connected, 0);
    EXPECT_EQ(recordB->Connected, 1);
    EXPECT_EQ(TEZ_PsUpdate(a, 0), 0);
    EXPECT_EQ(recordA->Connected, 1);
    EXPECT_EQ(recordB->Connected, 0);
}

// The status is written into the task's record, not the shared table entry, before the gate is
// called with this kind.
struct KindCase {
    uint16_t kind;
    uint8_t status;
    int16_t expected;
};

class GateKind : public TaskTest, public ::testing::WithParamInterface<KindCase> {};

// The status checks come after the connect: the record is handed out and
// marked connected even when the kind refuses it.
TEST_P(GateKind, ChecksTheStatusAfterConnecting) {
    const int16_t handle = Allocate('A');
    Allocate('B');
    SessionRecord* record = Record(handle);
    record->Status = GetParam().status;
    // Record() has just connected and set this mark. It is cleared so that the check for 1 below
    // proves the gate set it again.
    record->Connected = 0;
    Sim().ClearLog();
    SessionRecord* out = nullptr;
    EXPECT_EQ(GetandVerify_Session(handle, &out, GetParam().kind, 0), GetParam().expected);
    EXPECT_EQ(out, record);
    EXPECT_EQ(record->Connected, 1);
    EXPECT_EQ(Calls(HLLAPI_CONNECT_PS), 1u);
    // A record left in emulation could not be deallocated when the fixture closes the library.
    record->Status = TEZ_STATUS_READY;
}

// Kind 1 refuses only a reserved session, kinds 2 and 4 accept only a reserved one, and kinds 0
// and 3 let the tested states through.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GateKind,
    ::testing::Values(
        KindCase{0, TEZ_STATUS_RESERVED, TEZ_OK}, KindCase{0, TEZ_STATUS_EMULATING, TEZ_OK},
        KindCase{1, TEZ_STATUS_RESERVED, TEZ_ERR_SESSION_RESERVED},
        KindCase{1, TEZ_STATUS_READY, TEZ_OK}, KindCase{1, TEZ_STATUS_EMULATING, TEZ_OK},
        KindCase{2, TEZ_STATUS_READY, TEZ_ERR_SESSION_NOT_RESERVED},
        KindCase{2, TEZ_STATUS_RESERVED, TEZ_OK}, KindCase{3, TEZ_STATUS_RESERVED, TEZ_OK},
        KindCase{4, TEZ_STATUS_EMULATING, TEZ_ERR_SESSION_NOT_RESERVED},
        KindCase{4, TEZ_STATUS_RESERVED, TEZ_OK}));

// ----------------------------------------------------------- allocation

class Allocation : public TaskTest {};

TEST_F(Allocation, FirstFreeHostSessionInTableOrder) {
    int16_t handles[4] = {};
    // A handle no allocation returns, so the last check can tell that a failed call left the
    // caller's variable alone.
    for (int16_t& h : handles) h = -1;
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(TEZ_SessionAllocate(&handles[k], TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    EXPECT_EQ(handles[0], 1);
    EXPECT_EQ(handles[1], 2);
    EXPECT_EQ(handles[2], 3);
    // The printer session is no host session.
    EXPECT_EQ(TEZ_SessionAllocate(&handles[3], TEZ_ALLOCATE_FIRST_FREE, nullptr),
              TEZ_ERR_NO_SESSION);
    EXPECT_EQ(handles[3], -1);
    EXPECT_EQ(Shared().Header.AllocatedCount, 3);
}

// Session 1 belongs to another process and session 2 fails its connect, so the search goes on to
// 3. A failed connect does not end the search with an error, nor does it claim the session it
// tried.
TEST_F(Allocation, FirstFreeSkipsSessionsInUseAndSessionsThatDoNotConnect) {
    AllocateElsewhere(1);
    Sim().FailCall(HLLAPI_CONNECT_PS, 1, 1);  // B does not connect
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_FIRST_FREE, nullptr), TEZ_OK);
    EXPECT_EQ(handle, 3);
    EXPECT_EQ(Entry(2).Status, TEZ_STATUS_FREE);
}

// Checks both places that describe an allocation: the machine-wide entry, with status, owner and
// count, and the task's own record, which also holds the screen loaded by the same call.
TEST_F(Allocation, MakesARecordAndLoadsTheScreen) {
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_OK);
    ASSERT_EQ(handle, 1);
    const uint32_t me = PlatProcessId();
    EXPECT_EQ(Entry(1).Status, TEZ_STATUS_READY);
    EXPECT_EQ(OwnerOf(1), me);
    EXPECT_EQ(Shared().Header.AllocatedCount, 1);

    const SessionRecord* r = Record(handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Status, TEZ_STATUS_READY);
    EXPECT_EQ(uint32_t{r->OwnerProcess}, me);
    EXPECT_EQ(r->ShortName, 'A');
    EXPECT_STREQ(r->LongName, teztest::kLongNameA);
    EXPECT_EQ(r->HostSession, 1);
    EXPECT_EQ(r->DisplayType, TEZ_DISPLAY_3270);
    EXPECT_EQ(r->WaitTimeout, 30);
    EXPECT_EQ(r->WaitMode, 0);
    EXPECT_EQ(uint32_t{r->EmulatorWindow}, 0u);
    EXPECT_EQ(r->FieldCapacity, 100);
    EXPECT_EQ(r->NeedsRefresh, 0);
    EXPECT_EQ(r->PsSize, 1920);
    EXPECT_EQ(r->PsLength, 1920);
    EXPECT_EQ(r->Cursor, 101);  // row 2, column 21
    EXPECT_EQ(r->FieldCount, 2);
    EXPECT_EQ(r->Cs2Enabled, 0);
    // Offset 100 is position 101, where the cursor is too: (2 - 1) * 80 + 21. The field's
    // attribute byte is just before it, at position 100.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->PsBuffer) + 100, 5), "HELLO");
}

// Only the first character of the name counts, so Cxyz selects C, and the letter's case must
// match. Session C has 27 * 132 = 3564 positions.
TEST_F(Allocation, ByShortName) {
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "Cxyz"), TEZ_OK);
    EXPECT_EQ(handle, 3);
    EXPECT_EQ(Record(handle)->PsSize, 3564);
    // A letter no session has, and a null name (a blank).
    handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "Z"), TEZ_ERR_NO_SHORT_NAME);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, nullptr),
              TEZ_ERR_NO_SHORT_NAME);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "a"), TEZ_ERR_NO_SHORT_NAME);
    EXPECT_EQ(handle, 0);
}

// A session that exists but is taken gives a different code from a name that does not exist,
// whether this task or another holds it. The count stays 1 because AllocateElsewhere writes only
// the status and the owner, not the header.
TEST_F(Allocation, SessionInUseIsRefusedByName) {
    AllocateElsewhere(2);
    Allocate('A');
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "B"), TEZ_ERR_NO_SESSION);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_ERR_NO_SESSION);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, teztest::kLongNameA),
              TEZ_ERR_NO_SESSION);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(Shared().Header.AllocatedCount, 1);
}

// A long name must match in full, trailing blanks and letter case included; neither the bare name
// nor the session letter will do. Unlike a null short name, a null long name is an argument error.
TEST_F(Allocation, ByTheWholeBlankPaddedLongName) {
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, "PRODCICS"),
              TEZ_ERR_NO_LONG_NAME);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, "A"), TEZ_ERR_NO_LONG_NAME);
    EXPECT_EQ(
        TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, "prodcics                        "),
        TEZ_ERR_NO_LONG_NAME);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, nullptr), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(
        TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_LONG_NAME, "TESTTSO                         "),
        TEZ_OK);
    EXPECT_EQ(handle, 2);
}

// Even a call with a bad mode costs a session query to the emulator, as the mode is looked at only
// after the table is brought up to date.
TEST_F(Allocation, UnknownModeIsRefusedAfterTheTableUpdate) {
    Sim().ClearLog();
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, 3, "A"), TEZ_ERR_BAD_MODE);
    EXPECT_GE(Calls(HLLAPI_QUERY_SESSIONS), 1u);
    EXPECT_EQ(handle, 0);
}

// The open check comes before the table update, so unlike a bad mode this refusal sends nothing.
// The log is cleared after the close so that only the allocation is seen.
TEST_F(Allocation, RefusedWhileTheLibraryIsClosed) {
    ASSERT_EQ(TEZ_Close(0), TEZ_OK);
    Sim().ClearLog();
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_ERR_NOT_OPEN);
    EXPECT_TRUE(Sim().Requests().empty());
}

// A driver failure after the record was made: the handle is reported, the
// record is gone and the session stays free for the next try.
TEST_F(Allocation, FailedAttachLeavesTheSessionFree) {
    Sim().FailCall(HLLAPI_START_HOST_NOTIFICATION, 1, 1);
    int16_t handle = 0;
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "B"), TEZ_ERR_HLLAPI);
    // The handle is written although the call failed, so a caller must go by the return code and
    // not by a nonzero handle.
    EXPECT_EQ(handle, 2);
    EXPECT_EQ(Record(2), nullptr);
    EXPECT_EQ(Entry(2).Status, TEZ_STATUS_FREE);
    EXPECT_EQ(OwnerOf(2), 0u);
    EXPECT_EQ(Shared().Header.AllocatedCount, 0);
    EXPECT_EQ(Allocate('B'), 2);
    EXPECT_EQ(Shared().Header.AllocatedCount, 1);
}

// A failed first screen load is reported; the session is allocated.
TEST_F(Allocation, FailedScreenLoadKeepsTheSession) {
    Sim().FailCall(HLLAPI_COPY_PS, 1, 9);
    int16_t handle = 0;
    // The same code as a failed attach, but here the session is held and has to be deallocated by
    // the caller. The code alone does not tell the two outcomes apart; the record's existence
    // does.
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "A"), TEZ_ERR_HLLAPI);
    ASSERT_NE(Record(handle), nullptr);
    // Records that the screen has still to be loaded; after a successful allocation this is 0.
    EXPECT_EQ(Record(handle)->NeedsRefresh, 1);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_READY);
    EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_OK);
}

// --------------------------------------------------------- deallocation

class Deallocation : public TaskTest {};

TEST_F(Deallocation, FreesTheSessionEverywhere) {
    const int16_t a = Allocate('A');
    const int16_t b = Allocate('B');
    ASSERT_EQ(Shared().Header.AllocatedCount, 2);
    Entry(b).Connected = 1;  // as the driver leaves it after connecting through the entry
    Sim().ClearLog();
    EXPECT_EQ(TEZ_SessionDeallocate(b), TEZ_OK);
    EXPECT_EQ(Calls(HLLAPI_STOP_HOST_NOTIFICATION), 1u);
    EXPECT_EQ(Entry(b).Status, TEZ_STATUS_FREE);
    EXPECT_EQ(Entry(b).Connected, 0);
    EXPECT_EQ(OwnerOf(b), 0u);
    EXPECT_EQ(Shared().Header.AllocatedCount, 1);
    EXPECT_EQ(Record(b), nullptr);
    // The handle is still within the table, so a second deallocation reports an unallocated
    // session, while 0 is a bad handle.
    EXPECT_EQ(TEZ_SessionDeallocate(b), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(TEZ_SessionDeallocate(0), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(Entry(a).Status, TEZ_STATUS_READY);
}

// The error is only a report: record, entry and count are all released by then, so there is
// nothing left to retry.
TEST_F(Deallocation, DriverFailureStillFreesTheSession) {
    const int16_t handle = Allocate('A');
    Sim().FailCall(HLLAPI_STOP_HOST_NOTIFICATION, 1, 9);
    EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_ERR_HLLAPI);
    EXPECT_EQ(Record(handle), nullptr);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_FREE);
    EXPECT_EQ(Shared().Header.AllocatedCount, 0);
}

// The connect is part of the gate and comes before any release. The caller sees the same code as
// for a failed stop of the notification, but this time it still holds the session.
TEST_F(Deallocation, FailedConnectFreesNothing) {
    const int16_t handle = Allocate('A');
    Sim().FailCall(HLLAPI_CONNECT_PS, 1, 1);
    EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_ERR_HLLAPI);
    EXPECT_NE(Record(handle), nullptr);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_READY);
}

// Deallocation checks no owner and no Reserved state.
class DeallocationInState : public TaskTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(DeallocationInState, FreesTheSession) {
    const int16_t handle = Allocate('A');
    SessionRecord* record = Record(handle);
    record->Status = GetParam();
    // The record now names a process other than the caller, which most gate kinds would refuse.
    record->OwnerProcess = PlatProcessId() + 1;
    EXPECT_EQ(Internal_SessionDeallocate(handle, 0), TEZ_OK);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_FREE);
    EXPECT_EQ(Shared().Header.AllocatedCount, 0);
}

// The emulation state is left out because deallocation refuses it, as the next test shows.
INSTANTIATE_TEST_SUITE_P(States, DeallocationInState,
                         ::testing::Values(TEZ_STATUS_READY, TEZ_STATUS_RESERVED));

TEST_F(Deallocation, SessionInEmulationIsRefusedAndStaysAllocated) {
    const int16_t handle = Allocate('A');
    // Set in the record only; the shared entry keeps its ready status throughout, as checked
    // below.
    Record(handle)->Status = TEZ_STATUS_EMULATING;
    Sim().ClearLog();
    EXPECT_EQ(TEZ_SessionDeallocate(handle), TEZ_ERR_EMULATION_STATE);
    EXPECT_EQ(Internal_SessionDeallocate(handle, 0), TEZ_ERR_EMULATION_STATE);
    // The refusal comes before the driver is told to stop, so the session goes on receiving host
    // notifications.
    EXPECT_EQ(Calls(HLLAPI_STOP_HOST_NOTIFICATION), 0u);
    ASSERT_NE(Record(handle), nullptr);
    EXPECT_EQ(Entry(handle).Status, TEZ_STATUS_READY);
    EXPECT_EQ(Shared().Header.AllocatedCount, 1);
    Record(handle)->Status = TEZ_STATUS_READY;
}

// Close frees sessions in handle order and gives up at the first that refuses: A is gone, while B
// and C stay, so the count falls from 3 to 2. A caller can end the emulation and close again to
// free the rest.
TEST_F(Deallocation, CloseStopsAtASessionInEmulation) {
    const int16_t a = Allocate('A');
    const int16_t b = Allocate('B');
    const int16_t c = Allocate('C');
    Record(b)->Status = TEZ_STATUS_EMULATING;
    EXPECT_EQ(TEZ_Close(0), TEZ_ERR_EMULATION_STATE);
    EXPECT_EQ(Entry(a).Status, TEZ_STATUS_FREE);
    EXPECT_NE(Record(b), nullptr);
    EXPECT_NE(Record(c), nullptr);
    EXPECT_EQ(Shared().Header.AllocatedCount, 2);
    // Still open: allocation works.
    EXPECT_EQ(Allocate('A'), a);
    Record(b)->Status = TEZ_STATUS_READY;
    EXPECT_EQ(TEZ_Close(0), TEZ_OK);
    EXPECT_EQ(Shared().Header.AllocatedCount, 0);
    for (int16_t h = 1; h <= 3; ++h) EXPECT_EQ(OwnerOf(h), 0u);
}

// ---------------------------------------------------------------- query

class Query : public TaskTest {};

TEST_F(Query, DescribesAnAllocatedSession) {
    const int16_t handle = Allocate('C');
    SessionInfo info;
    // Fills the structure with a nonzero pattern, so a field the query did not write cannot pass
    // as a valid zero, and the long name must come with its own terminator.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(TEZ_SessionQuery(handle, ' ', &info), TEZ_OK);
    EXPECT_EQ(info.ShortName, 'C');
    EXPECT_STREQ(info.LongName, "WIDE                            ");
    EXPECT_EQ(info.HostSession, 1);
    EXPECT_EQ(info.DisplayType, TEZ_DISPLAY_3270);
    EXPECT_EQ(info.PsSize, 3564);
    EXPECT_EQ(info.Status, TEZ_STATUS_READY);
}

// With only B allocated, handle 0 and a blank still mean handle 1, not the first session this task
// holds, so the first query fails.
TEST_F(Query, HandleZeroWithABlankIsHandleOneWithoutRefresh) {
    Allocate('B');
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(0, ' ', &info), TEZ_ERR_NOT_ALLOCATED);
    Allocate('A');
    // Changes A's screen at the emulator, so a query that refreshed would have something new to
    // fetch. The empty log shows that not even a connect is sent.
    Sim().SetScreen('A', "plain");
    Sim().ClearLog();
    ASSERT_EQ(TEZ_SessionQuery(0, ' ', &info), TEZ_OK);
    EXPECT_EQ(info.ShortName, 'A');
    EXPECT_TRUE(Sim().Requests().empty());
}

// The letter is looked up in the table first and the record after. A free session and one held by
// another process both count as not allocated; only a letter missing from the table gives the name
// error.
TEST_F(Query, HandleZeroSelectsByLetter) {
    Allocate('B');
    AllocateElsewhere(3);
    SessionInfo info{};
    ASSERT_EQ(TEZ_SessionQuery(0, 'B', &info), TEZ_OK);
    EXPECT_EQ(info.ShortName, 'B');
    EXPECT_EQ(TEZ_SessionQuery(0, 'A', &info), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(TEZ_SessionQuery(0, 'C', &info), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(TEZ_SessionQuery(0, 'Z', &info), TEZ_ERR_NO_SHORT_NAME);
}

// Only handle 0 has a special meaning in a query. A negative handle is refused as out of range,
// and a free session in range as not allocated.
TEST_F(Query, GateCodesWithAHandle) {
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(-3, ' ', &info), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(TEZ_SessionQuery(2, ' ', &info), TEZ_ERR_NOT_ALLOCATED);
}

}  // namespace
