// Sessions of a task: allocation (the emulator's sessions listed, one
// claimed under the table lock, made this task's), deallocation and the
// session query.
#include <cstring>

#include "tasks.h"
#include "tez/tez.h"

namespace tez {
namespace {

// A new record for a free session, filled from its shared entry.
SessionRecord* NewRecord(int handle) {
    ReleaseRecord(handle);
    auto* record = static_cast<SessionRecord*>(ObtainBlock(sizeof(SessionRecord)));
    if (record == nullptr) return nullptr;
    const SharedSessionEntry& entry = SharedEntry(handle);
    record->ShortName = entry.ShortName;
    record->Connected = entry.Connected;
    std::memcpy(record->LongName, entry.LongName, sizeof record->LongName);
    record->HostSession = entry.HostSession;
    record->DisplayType = entry.DisplayType;
    record->PsSize = static_cast<uint16_t>(entry.PsSize);
    record->Status = entry.Status;
    record->EmulatorWindow = 0;
    record->WaitMode = 0;
    record->WaitTimeout = TEZ_WAIT_TIMEOUT_START;
    OwnRecord(handle) = record;
    return record;
}

int16_t ObtainBuffers(SessionRecord* record) {
    record->PsBuffer = static_cast<uint8_t*>(ObtainBlock(TEZ_PS_BUFFER_SIZE));
    record->FieldTable =
        static_cast<FieldEntry*>(ObtainBlock((TEZ_FIELD_CAPACITY_START + 1) * sizeof(FieldEntry)));
    if (record->PsBuffer == nullptr || record->FieldTable == nullptr) return TEZ_ERR_NO_MEMORY;
    record->FieldCapacity = TEZ_FIELD_CAPACITY_START;
    return TEZ_OK;
}

// Marks the session allocated by this task in the shared table and in the
// record.
void MarkAllocated(int handle, SessionRecord* record) {
    const uint32_t me = g_lib.task;
    SharedSessionEntry& entry = SharedEntry(handle);
    record->Status = Ready;
    entry.Status = Ready;
    entry.OwnerProcess = me;
    RecordOwnEntry(handle);
    record->PsSize = static_cast<uint16_t>(entry.PsSize);
    ++g_lib.shared->Header.AllocatedCount;
    ++g_lib.sessions.AllocatedCount;
    record->PsLength = record->PsSize < TEZ_PS_BUFFER_SIZE ? record->PsSize : TEZ_PS_BUFFER_SIZE;
    record->OwnerProcess = me;
}

int16_t FindSession(uint16_t mode, const char* name, int16_t after) {
    switch (mode) {
    case TEZ_ALLOCATE_FIRST_FREE: return FindFreeHostSession(after);
    case TEZ_ALLOCATE_SHORT_NAME:
        return FindSessionByShortName(name != nullptr ? name[0] : ' ', false);
    case TEZ_ALLOCATE_LONG_NAME: return FindSessionByLongName(name);
    default: return TEZ_ERR_BAD_MODE;
    }
}

// Brings the shared table up to date with the emulator's host sessions.
// The emulator is asked on a copy of the table without the lock, so a slow
// emulator does not hold up every task; the lock is held to take the copy
// and to add what it gained.
int16_t UpdateSessionList() {
    SharedSessionTable copy;
    {
        TableLock lock;
        if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
        copy = *g_lib.shared;
    }
    const SharedSessionEntry before = copy.Entries[0];
    const int known = SessionCountOf(copy);
    COMM_UpdateSessionTable(&copy);
    TableLock lock;
    if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
    AddListedSessions(copy, known, before);
    return TEZ_OK;
}

// Finds a session after handle `after` and claims it for this task under
// the table lock: from then on no other task can take it, while the
// emulator requests of the allocation run without the lock.
int16_t Claim(uint16_t mode, const char* name, int16_t after) {
    TableLock lock;
    if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
    const int16_t handle = FindSession(mode, name, after);
    if (handle < 0) return handle;
    SharedSessionEntry& entry = SharedEntry(handle);
    entry.Status = Ready;
    entry.OwnerProcess = g_lib.task;
    RecordOwnEntry(handle);
    return handle;
}

// Gives a claimed session up again; only this task writes its entry, so it
// is freed even when the lock stayed held beyond its bound.
void Unclaim(int16_t handle) {
    TableLock lock;
    if (!IsOwnEntry(handle)) return;
    SharedSessionEntry& entry = SharedEntry(handle);
    entry.Status = Free;
    entry.OwnerProcess = 0;
    g_lib.owners[handle - 1] = SharedEntryOwner{};
}

// Makes a claimed session this task's: its record, the driver's allocation
// and the buffers.  A failure releases the record again.
int16_t Prepare(int16_t handle) {
    SessionRecord* record = NewRecord(handle);
    if (record == nullptr) return TEZ_ERR_NO_MEMORY;
    int16_t r = COMM_AllocateSession(record);
    if (r == 0) r = ObtainBuffers(record);
    if (r != 0) {
        ReleaseRecord(handle);
        return r;
    }
    TableLock lock;
    MarkAllocated(handle, record);
    return TEZ_OK;
}

// Brings the table up to date, finds a session and makes it this task's.
// No two tasks can add the same new session or take the same session: both
// steps decide under the table lock.  In the first-free mode a session that
// does not connect is passed over (the driver has reported why); any other
// failure gives the session up and ends the allocation.
int16_t Reserve(int16_t* handleOut, uint16_t mode, const char* name) {
    if (const int16_t r = UpdateSessionList(); r != 0) return r;
    for (int16_t after = 0;;) {
        const int16_t handle = Claim(mode, name, after);
        if (handle < 0) return handle;
        if (mode == TEZ_ALLOCATE_FIRST_FREE && COMM_ConnectSession(&SharedEntry(handle)) != 0) {
            Unclaim(handle);
            after = handle;
            continue;
        }
        *handleOut = handle;
        const int16_t r = Prepare(handle);
        if (r != 0) Unclaim(handle);
        return r;
    }
}

void FillInfo(const SessionRecord& record, SessionInfo* info) {
    info->ShortName = record.ShortName;
    std::memcpy(info->LongName, record.LongName, sizeof info->LongName);
    info->LongName[sizeof info->LongName - 1] = '\0';
    info->HostSession = record.HostSession;
    info->DisplayType = record.DisplayType;
    info->PsSize = static_cast<int16_t>(record.PsSize);
    info->Status = record.Status;
}

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_SessionAllocate(int16_t* handleOut, uint16_t mode, const char* name) {
    WriteTraceRecord(TEZFN_TEZ_SessionAllocate, ' ', nullptr, 0);
    // The name may be null for mode 1 (a blank letter); mode 2 needs it.
    if (handleOut == nullptr || (mode == TEZ_ALLOCATE_LONG_NAME && name == nullptr))
        return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    OwnTask();
    if (g_lib.libraryOpen == 0) return TEZ_ERR_NOT_OPEN;
    if (const int16_t r = Reserve(handleOut, mode, name); r != 0) return r;

    const SessionCall gate(*handleOut, TEZ_GATE_NOT_RESERVED, 0);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    record->NeedsRefresh = 1;
    return UpdatePSifNecessary(record);
}

extern "C" TEZAPI int16_t Internal_SessionDeallocate(int16_t handle, uint16_t flags) {
    const SessionCall gate(handle, TEZ_GATE_ANY_OWNER, TEZFN_TEZ_SessionDeallocate);
    if (const int16_t r = gate.Result(); r != 0) {
        // A session another task took from this one: the record goes, the
        // other task's entry stays.
        if (r == TEZ_ERR_NOT_OWNER) ForgetLostSessions();
        return r;
    }
    SessionRecord* record = gate.Record();
    if (record->Status == Emulating) {
        if ((flags & 1) == 0) return TEZ_ERR_EMULATION_STATE;
        EndEmulationForDeallocation(handle);
        if (record->Status != Ready) return TEZ_ERR_EMULATION_STATE;
    }
    const int16_t result = COMM_DeAllocateSession(record);
    const int16_t freed = FreeSession(handle);
    return freed == TEZ_OK ? result : freed;
}

extern "C" TEZAPI int16_t TEZ_SessionDeallocate(int16_t handle) {
    return Internal_SessionDeallocate(handle, 0);
}

extern "C" TEZAPI int16_t TEZ_SessionQuery(int16_t handle, char shortName, SessionInfo* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    OwnTask();
    const SessionRecord* record = nullptr;
    if (handle != 0) {
        const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_SessionQuery, true);
        if (gate.Result() != 0) return gate.Result();
        record = gate.Record();
    } else {
        if (g_lib.shared == nullptr) return TEZ_ERR_NOT_ALLOCATED;  // the table is not mapped
        int16_t found = 1;
        if (shortName != ' ') {
            found = FindSessionByShortName(shortName, true);
            if (found < 0) return found;
        }
        record = AllocatedRecord(found);
        if (record == nullptr) return TEZ_ERR_NOT_ALLOCATED;
    }
    FillInfo(*record, info);
    return TEZ_OK;
}
