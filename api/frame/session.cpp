// Sessions: the gate every handle-taking call passes, allocation,
// deallocation and the session query.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "state.h"
#include "trace.h"
#include "tez/platform.h"

namespace tez {

SharedSessionEntry& SharedEntry(int handle) { return g_lib.shared->Entries[handle - 1]; }

SessionRecord*& OwnRecord(int handle) { return g_lib.sessions.Records[handle - 1]; }

bool IsOwnEntry(int handle) {
    const SharedSessionEntry& entry = SharedEntry(handle);
    const SharedEntryOwner& owner = g_lib.owners[handle - 1];
    return entry.Status != Free && entry.OwnerProcess == g_lib.task &&
           owner.Process == g_lib.task && owner.User == g_lib.user &&
           owner.StartTime == g_lib.taskStart;
}

void RecordOwnEntry(int handle) {
    SharedEntryOwner& owner = g_lib.owners[handle - 1];
    owner.Process = g_lib.task;
    owner.User = g_lib.user;
    owner.StartTime = g_lib.taskStart;
}

namespace {

// Whether the process that holds an entry has ended: no process of its id
// runs, or one that started at another time than the recorded owner (the
// system gave the id again).  An owner without a record of its start is
// taken by its id alone.
bool OwnerGone(int handle) {
    const SharedSessionEntry& entry = SharedEntry(handle);
    const uint32_t process = entry.OwnerProcess;
    if (entry.Status == Free || process == 0) return false;
    const SharedEntryOwner& owner = g_lib.owners[handle - 1];
    const uint64_t recorded = owner.Process == process ? owner.StartTime : 0;
    uint64_t start = 0;
    if (process == g_lib.task) start = g_lib.taskStart;
    else if (PlatProcessStartTime(process, &start) != PLAT_ERROR_SUCCESS) return true;
    return recorded != 0 && start != 0 && start != recorded;
}

// Frees the entry of a session whose owner has ended (the table lock is
// held); true when it was such a session.
bool ReclaimIfOwnerGone(int handle) {
    if (!OwnerGone(handle)) return false;
    SharedSessionEntry& entry = SharedEntry(handle);
    entry.Status = Free;
    entry.Connected = 0;
    entry.OwnerProcess = 0;
    g_lib.owners[handle - 1] = SharedEntryOwner{};
    SharedTableHeader& header = g_lib.shared->Header;
    if (header.AllocatedCount > 0) --header.AllocatedCount;
    return true;
}

// Whether a session is free for an allocation, after freeing it when its
// owner has ended.
bool FreeForAllocation(int handle) {
    return SharedEntry(handle).Status == Free || ReclaimIfOwnerGone(handle);
}

}  // namespace

int16_t FindOwnedSession(int16_t start, uint32_t process) {
    for (int h = start < 1 ? 1 : start; h <= SessionCountBounded(); ++h)
        if (SharedEntry(h).OwnerProcess == process) return static_cast<int16_t>(h);
    return 0;
}

int16_t FindFreeHostSession(int16_t after) {
    for (int h = after + 1; h <= SessionCountBounded(); ++h) {
        const SharedSessionEntry& entry = SharedEntry(h);
        if (entry.SessionClass == TEZ_SESSION_CLASS_HOST && FreeForAllocation(h))
            return static_cast<int16_t>(h);
    }
    return TEZ_ERR_NO_SESSION;
}

int16_t FindSessionByShortName(char letter, bool acceptInUse) {
    for (int h = 1; h <= SessionCountBounded(); ++h) {
        const SharedSessionEntry& entry = SharedEntry(h);
        if (entry.ShortName != letter) continue;
        if (!acceptInUse && !FreeForAllocation(h)) return TEZ_ERR_NO_SESSION;
        return static_cast<int16_t>(h);
    }
    return TEZ_ERR_NO_SHORT_NAME;
}

int16_t FindSessionByLongName(const char* name) {
    if (name == nullptr) return TEZ_ERR_NO_LONG_NAME;
    for (int h = 1; h <= SessionCountBounded(); ++h) {
        const SharedSessionEntry& entry = SharedEntry(h);
        if (std::strncmp(entry.LongName, name, sizeof entry.LongName) != 0) continue;
        return FreeForAllocation(h) ? static_cast<int16_t>(h) : TEZ_ERR_NO_SESSION;
    }
    return TEZ_ERR_NO_LONG_NAME;
}

void FreeRecord(SessionRecord* record) {
    ReleaseBlock(record->PsBuffer);
    ReleaseBlock(record->FieldTable);
    ReleaseBlock(record);
}

// A record whose hand-over to the user is still running is freed when that
// ends.
void ReleaseRecord(int handle) {
    SessionRecord*& slot = OwnRecord(handle);
    if (handle == g_lib.connectedHandle) g_lib.connectedHandle = 0;
    if (slot == nullptr) return;
    if (!KeepForHandOver(slot)) FreeRecord(slot);
    slot = nullptr;
}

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

}  // namespace

int SessionCountOf(const SharedSessionTable& table) {
    return std::min<int>(table.Header.SessionCount, TEZ_MAX_SESSIONS);
}

void AddListedSessions(const SharedSessionTable& updated, int known,
                       const SharedSessionEntry& before) {
    SharedSessionTable& shared = *g_lib.shared;
    const SharedSessionEntry& first = updated.Entries[0];
    if (first.ErrRoutine != before.ErrRoutine || first.ErrFunction != before.ErrFunction ||
        first.ErrCode != before.ErrCode) {
        shared.Entries[0].ErrRoutine = first.ErrRoutine;
        shared.Entries[0].ErrFunction = first.ErrFunction;
        shared.Entries[0].ErrCode = first.ErrCode;
    }
    const int count = SessionCountOf(updated);
    for (int i = known; i < count; ++i) {
        const SharedSessionEntry& entry = updated.Entries[i];
        if (FindSessionByShortName(entry.ShortName, true) != TEZ_ERR_NO_SHORT_NAME) continue;
        const int next = SessionCountBounded();
        if (next >= TEZ_MAX_SESSIONS || next >= shared.Header.MaxSessions) return;
        shared.Entries[next] = entry;
        shared.Entries[next].Status = Free;
        shared.Entries[next].OwnerProcess = 0;
        g_lib.owners[next] = SharedEntryOwner{};
        ++shared.Header.SessionCount;
    }
}

namespace {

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

// Marks the record connected and the task's other records not.  While the
// gate connects the same session as last time the others are marked already.
void MarkConnected(int16_t handle, SessionRecord* record, uint32_t me) {
    if (g_lib.connectedHandle != handle) {
        for (int16_t h = FindOwnedSession(1, me); h != 0; h = FindOwnedSession(h + 1, me)) {
            SessionRecord* other = OwnRecord(h);
            if (h != handle && other != nullptr) other->Connected = 0;
        }
        g_lib.connectedHandle = handle;
    }
    record->Connected = 1;
}

// A record of this task that counts as allocated, or null.
SessionRecord* AllocatedRecord(int handle) {
    SessionRecord* record = OwnRecord(handle);
    return record != nullptr && record->Status != Free ? record : nullptr;
}

}  // namespace

int16_t FreeSession(int handle) {
    ReleaseRecord(handle);
    --g_lib.sessions.AllocatedCount;
    // The session is freed even when the lock stayed held beyond its bound
    // (only this task writes its own entry, and a session must not be lost);
    // the caller then learns that the table lock failed.  An entry that is
    // no longer this task's is left to its holder.
    TableLock lock;
    if (IsOwnEntry(handle)) {
        SharedSessionEntry& entry = SharedEntry(handle);
        entry.Status = Free;
        entry.Connected = 0;
        entry.OwnerProcess = 0;
        g_lib.owners[handle - 1] = SharedEntryOwner{};
        --g_lib.shared->Header.AllocatedCount;
    }
    return lock.Held() ? TEZ_OK : TEZ_ERR_TABLE_LOCKED;
}

void ForgetLostSessions() {
    for (int h = 1; h <= TEZ_MAX_SESSIONS; ++h) {
        const SessionRecord* record = OwnRecord(h);
        if (record == nullptr || (h <= SessionCountBounded() && IsOwnEntry(h))) continue;
        if (record->Status != Free) --g_lib.sessions.AllocatedCount;
        ReleaseRecord(h);
    }
}

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t GetandVerify_Session(int16_t handle, SessionRecord** recordOut,
                                               uint16_t kind, uint16_t traceNo) {
    if (recordOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    OwnTask();
    if (g_lib.shared == nullptr || handle < 1 || handle > SessionCountBounded())
        return TEZ_ERR_BAD_HANDLE;
    SessionRecord* record = AllocatedRecord(handle);
    if (record == nullptr) return TEZ_ERR_NOT_ALLOCATED;
    const uint32_t me = g_lib.task;
    if ((kind & TEZ_GATE_ANY_OWNER) != TEZ_GATE_ANY_OWNER && record->OwnerProcess != me)
        return TEZ_ERR_NOT_OWNER;
    // Whatever the record says, the table must still give the session to
    // this task: one that another task took meanwhile is not driven.
    if (!IsOwnEntry(handle)) return TEZ_ERR_NOT_OWNER;
    if (traceNo != 0) WriteTraceRecord(traceNo, record->ShortName, nullptr, 0);
    if (const int16_t r = COMM_ConnectSession(TezRecordAsEntry(record)); r < 0) return r;

    MarkConnected(handle, record, me);
    *recordOut = record;

    if (kind == TEZ_GATE_NOT_RESERVED && record->Status == Reserved)
        return TEZ_ERR_SESSION_RESERVED;
    constexpr uint16_t kAlsoReserved = 4;  // checked as TEZ_GATE_RESERVED
    if ((kind == TEZ_GATE_RESERVED || kind == kAlsoReserved) && record->Status != Reserved)
        return TEZ_ERR_SESSION_NOT_RESERVED;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_SessionAllocate(int16_t* handleOut, uint16_t mode, const char* name) {
    WriteTraceRecord(TEZFN_TEZ_SessionAllocate, ' ', nullptr, 0);
    // The name may be null for mode 1 (a blank letter); mode 2 needs it.
    if (handleOut == nullptr || (mode == TEZ_ALLOCATE_LONG_NAME && name == nullptr))
        return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    OwnTask();
    if (g_lib.libraryOpen == 0) return TEZ_ERR_NOT_OPEN;
    if (const int16_t r = Reserve(handleOut, mode, name); r != 0) return r;

    const int16_t handle = *handleOut;
    SessionRecord* record = nullptr;
    if (const int16_t r = GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED, 0); r != 0)
        return r;
    record->NeedsRefresh = 1;
    return UpdatePSifNecessary(record);
}

extern "C" TEZAPI int16_t Internal_SessionDeallocate(int16_t handle, uint16_t flags) {
    const TaskCall call;
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, TEZFN_TEZ_SessionDeallocate);
        r != 0) {
        // A session another task took from this one: the record goes, the
        // other task's entry stays.
        if (r == TEZ_ERR_NOT_OWNER) ForgetLostSessions();
        return r;
    }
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
        SessionRecord* own = nullptr;
        if (const int16_t r =
                GetandVerify_Session(handle, &own, TEZ_GATE_PLAIN, TEZFN_TEZ_SessionQuery);
            r != 0)
            return r;
        if (const int16_t r = UpdatePSifNecessary(own); r != 0) return r;
        record = own;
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
