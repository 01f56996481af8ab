// Session connection and the session list: attaching a session to this
// process (connect, host notification), detaching it, and adding host
// sessions that the emulator started after the table was filled.
#include "driver.h"

namespace tezcom {

// qs is one Query Sessions entry and status the Query Session Status answer for the same session.
// The long name is 8 characters followed by 24 blanks and a zero byte, so it is blank-padded, not
// cut at its end.
void FillSessionEntry(SharedSessionEntry& entry, const char* qs, const char* status) {
    entry.Status = TEZ_STATUS_FREE;
    entry.ShortName = qs[0];
    std::memset(entry.LongName, ' ', 32);
    entry.LongName[32] = '\0';
    std::memcpy(entry.LongName, qs + kQsLongName, 8);
    entry.HostSession = 1;
    entry.DisplayType = status[kQssType] == 'D' ? TEZ_DISPLAY_3270 : TEZ_DISPLAY_OTHER;
    // Rows times columns, so 24 by 80 gives 1920.
    entry.PsSize =
        static_cast<int16_t>(RecordWord(status, kQssRows) * RecordWord(status, kQssCols));
    entry.SessionClass = TEZ_SESSION_CLASS_HOST;
}

uint16_t QuerySessionList(SessionList& list) {
    // The word goes in as the buffer's size in bytes and comes back as the number of sessions, so
    // the count may be used as a loop bound after the call but not before.
    list.count = SessionList::kAsked * kQsEntrySize;
    uint16_t rc = 0;
    CallHllapi(HLLAPI_QUERY_SESSIONS, list.bytes, &list.count, &rc);
    return rc;
}

namespace {

// The length is taken by value, so whatever the emulator writes back into it is dropped;
// QuerySessionList needs that word and therefore calls the gateway itself.
template <size_t N>
uint16_t Call(uint16_t function, char (&data)[N], uint16_t length, uint16_t rc = 0) {
    CallHllapi(function, data, &length, &rc);
    return rc;
}

// Names no session: it acts on the presentation space connected at the moment, so the right one
// must be connected first.
uint16_t Disconnect() {
    DummyData dummy;
    return Call(HLLAPI_DISCONNECT_PS, dummy.bytes, kIgnoredLength);
}

// A presentation space that this program holds already (11): disconnected
// and connected once more.  Out of line, so the usual connect keeps few
// values across the vendor call.
[[gnu::noinline]] uint16_t Reconnect(NameData& data, uint16_t length) {
    // The answer is ignored; the connect that follows decides the result.
    Disconnect();
    return Call(HLLAPI_CONNECT_PS, data.bytes, length);
}

// Connect with the given length word.
uint16_t Connect(NameData& data, uint16_t length) {
    const uint16_t rc = Call(HLLAPI_CONNECT_PS, data.bytes, length);
    if (rc == HLLAPI_RC_OK) [[likely]]
        return rc;
    // One retry at most: if the second connect is refused too, that answer goes to the caller.
    return rc == HLLAPI_RC_UNAVAILABLE ? Reconnect(data, length) : rc;
}

// Start Host Notification data: the short name and 'B' (presentation
// space and OIA changes), at the build's offsets.
NameData NotifyData(char shortName) {
    NameData data(shortName);
    data.bytes[kNotifyOption] = 'B';
    return data;
}

// Index of the entry among the first SessionCount with this short name.
int FindEntry(const SharedSessionTable& table, char shortName) {
    // The count is held to the array's size, so a larger value in the table cannot lead the search
    // past Entries.
    const int count =
        table.Header.SessionCount < TEZ_MAX_SESSIONS ? table.Header.SessionCount : TEZ_MAX_SESSIONS;
    for (int i = 0; i < count; ++i)
        if (table.Entries[i].ShortName == shortName) return i;
    return -1;
}

// Adds one Query Sessions entry as the next table entry, marked as added
// after start-up.
int16_t AddEntry(SharedSessionTable& table, const char* qs) {
    SharedTableHeader& header = table.Header;
    // Both the table's own limit and the array's size must leave room; this is checked before the
    // emulator is asked.
    if (header.SessionCount >= header.MaxSessions || header.SessionCount >= TEZ_MAX_SESSIONS)
        return TEZ_ERR_TABLE_FULL;
    // Byte 0 carries the short name in, and the answer overwrites the same buffer.
    char status[kQssSize] = {qs[0]};
    const uint16_t rc = Call(HLLAPI_QUERY_SESSION_STATUS, status, kQssSize);
    // The session has no entry of its own yet, so the failure is recorded on the table's first
    // entry.
    if (rc != HLLAPI_RC_OK)
        return HllapiFailure(table.Entries[0], TEZ_ROUTINE_UPDATE_SESSION_TABLE,
                             HLLAPI_QUERY_SESSION_STATUS, rc);
    SharedSessionEntry& entry = table.Entries[header.SessionCount];
    FillSessionEntry(entry, qs, status);
    entry.Reserved41 = 1;
    // Counted last: with 3 sessions, index 3 is filled and then the count becomes 4, so a failed
    // status query leaves the table as it was.
    ++header.SessionCount;
    return TEZ_OK;
}

}  // namespace
}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_AllocateSession(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // One buffer serves both calls: the connect and the start of notification take the short name
    // from it.
    NameData notify = NotifyData(record->ShortName);
    const uint16_t rc = Connect(notify, kConnectLength);
    if (!IsDoneAnswer(rc))
        return HllapiFailure(*record, TEZ_ROUTINE_ALLOCATE_SESSION, HLLAPI_CONNECT_PS, rc);
    if (IsBusyAnswer(rc)) record->HostBusy = 1;
    record->Connected = 1;
    const uint16_t started = Call(HLLAPI_START_HOST_NOTIFICATION, notify.bytes, 16);
    if (started != HLLAPI_RC_OK) {
        Disconnect();
        return HllapiFailure(*record, TEZ_ROUTINE_ALLOCATE_SESSION, HLLAPI_START_HOST_NOTIFICATION,
                             started);
    }
    return TEZ_OK;
}

// Connects without starting host notification, and notes a busy host in ConnectBusy where
// COMM_AllocateSession uses HostBusy.
extern "C" TEZAPI int16_t COMM_ConnectSession(SharedSessionEntry* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    NameData name(record->ShortName);
    const uint16_t rc = Connect(name, kConnectLength);
    if (!IsDoneAnswer(rc))
        return HllapiFailure(*record, TEZ_ROUTINE_CONNECT_SESSION, HLLAPI_CONNECT_PS, rc);
    if (IsBusyAnswer(rc)) record->ConnectBusy = 1;
    record->Connected = 1;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_DeAllocateSession(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    NameData name(record->ShortName);
    const uint16_t stopped = Call(HLLAPI_STOP_HOST_NOTIFICATION, name.bytes, 4);
    // Disconnect takes no name, so this session is made the connected one first. This runs even if
    // stopping the notification failed.
    const uint16_t connected = Call(HLLAPI_CONNECT_PS, name.bytes, kConnectLength);
    uint16_t disconnected = HLLAPI_RC_OK;
    if (IsDoneAnswer(connected)) disconnected = Disconnect();
    record->Connected = 0;
    // The steps have all been tried by now; the earliest failure in call order is the one
    // reported.
    if (stopped != HLLAPI_RC_OK)
        return HllapiFailure(*record, TEZ_ROUTINE_DEALLOCATE_SESSION, HLLAPI_STOP_HOST_NOTIFICATION,
                             stopped);
    if (connected != HLLAPI_RC_OK)
        return HllapiFailure(*record, TEZ_ROUTINE_DEALLOCATE_SESSION, HLLAPI_CONNECT_PS, connected);
    if (disconnected != HLLAPI_RC_OK)
        return HllapiFailure(*record, TEZ_ROUTINE_DEALLOCATE_SESSION, HLLAPI_DISCONNECT_PS,
                             disconnected);
    return TEZ_OK;
}

// Probes by connecting and, if that works, disconnecting again. It calls the gateway without the
// retry in Connect.
extern "C" TEZAPI int16_t COMM_IsSessionAvailable(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    NameData name(record->ShortName);
    const uint16_t rc = Call(HLLAPI_CONNECT_PS, name.bytes, 4);
    if (!IsDoneAnswer(rc)) return 0;
    Disconnect();
    if (IsBusyAnswer(rc)) record->HostBusy = 1;
    return 1;
}

extern "C" TEZAPI int16_t COMM_UpdateSessionTable(SharedSessionTable* table) {
    if (table == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    SessionList list;
    const uint16_t rc = QuerySessionList(list);
    if (rc > HLLAPI_RC_PARAMETER_ERROR) {
        // Unless the build reports list failures, a failed query counts as success and leaves the
        // table unchanged.
        if constexpr (!kReportListFailure) return TEZ_OK;
        return HllapiFailure(table->Entries[0], TEZ_ROUTINE_UPDATE_SESSION_TABLE,
                             HLLAPI_QUERY_SESSIONS, rc);
    }
    for (int i = 0; i < list.count; ++i) {
        const char* qs = list.Entry(i);
        // A session the driver cannot see cannot be added either.
        if (qs == nullptr) return TEZ_ERR_TABLE_FULL;
        // Entries added earlier in this loop are searched too, so a name listed twice is added
        // once, and a repeated update adds no duplicates.
        if (qs[kQsType] != 'H' || FindEntry(*table, qs[0]) >= 0) continue;
        // The first failure ends the update; sessions added before it stay in the table.
        if (int16_t r = AddEntry(*table, qs); r != TEZ_OK) return r;
    }
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_GetVerType(DriverVersion* out) {
    if (out == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    out->Major = 5;
    out->Minor = 0;
    out->EmulatorKind = static_cast<int16_t>(g_driver.kind);
    // Nine characters and the zero byte.
    std::memcpy(out->Date, "11-Mar-97", 10);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_SetParms(uint32_t /*parms*/) { return TEZ_OK; }
