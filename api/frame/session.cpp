// Sessions: this task's records, the look-ups over the shared table, the
// freeing of a session, and the gate every handle-taking call passes with
// its one entry (SessionCall).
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

// A record whose hand-over to the user is still running is freed when that
// ends.
void ReleaseRecord(int handle) {
    SessionRecord*& slot = OwnRecord(handle);
    if (handle == g_lib.connectedHandle) g_lib.connectedHandle = 0;
    if (slot == nullptr) return;
    if (!KeepForHandOver(slot)) FreeRecord(slot);
    slot = nullptr;
}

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

// Marks the task's records other than handle's not connected, and handle
// as the one the gate connected last.
[[gnu::noinline]] void ConnectOnly(int16_t handle, uint32_t me) {
    for (int16_t h = FindOwnedSession(1, me); h != 0; h = FindOwnedSession(h + 1, me)) {
        SessionRecord* other = OwnRecord(h);
        if (h != handle && other != nullptr) other->Connected = 0;
    }
    g_lib.connectedHandle = handle;
}

// Marks the record connected and the task's other records not.  While the
// gate connects the same session as last time the others are marked already.
void MarkConnected(int16_t handle, SessionRecord* record, uint32_t me) {
    if (g_lib.connectedHandle != handle) [[unlikely]]
        ConnectOnly(handle, me);
    record->Connected = 1;
}

}  // namespace

SessionRecord* AllocatedRecord(int handle) {
    SessionRecord* record = OwnRecord(handle);
    return record != nullptr && record->Status != Free ? record : nullptr;
}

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

// Cold and out of line: a fork is rare, and the gate's path stays short.
[[gnu::noinline, gnu::cold]] void AdoptTask(uint32_t me) {
    g_lib.forked = false;
    TakeIdentity(me);
    // The parent's records are this process's copies: freeing them leaves
    // the parent's alone.
    for (int h = 1; h <= TEZ_MAX_SESSIONS; ++h) ReleaseRecord(h);
    g_lib.sessions = SessionTable{};
    g_lib.libraryOpen = 0;
}

void ForgetLostSessions() {
    for (int h = 1; h <= TEZ_MAX_SESSIONS; ++h) {
        const SessionRecord* record = OwnRecord(h);
        if (record == nullptr || (h <= SessionCountBounded() && IsOwnEntry(h))) continue;
        if (record->Status != Free) --g_lib.sessions.AllocatedCount;
        ReleaseRecord(h);
    }
}

namespace {

// The gate's checks, written once for its two entries.
[[gnu::always_inline]] inline int16_t Verify(int16_t handle, SessionRecord** recordOut,
                                             uint16_t kind, uint16_t traceNo) {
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

}  // namespace

int16_t VerifySessionHeld(int16_t handle, SessionRecord** recordOut, uint16_t kind,
                          uint16_t traceNo) {
    return Verify(handle, recordOut, kind, traceNo);
}

// Here beside the gate, so that the checks are inlined into the one call
// every session call makes.
SessionCall::SessionCall(int16_t handle, uint16_t kind, uint16_t traceNo, bool refresh) {
    result_ = Verify(handle, &record_, kind, traceNo);  // call_ holds the lock
    if (result_ == TEZ_OK && refresh) result_ = UpdatePSifNecessary(record_);
}

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t GetandVerify_Session(int16_t handle, SessionRecord** recordOut,
                                               uint16_t kind, uint16_t traceNo) {
    if (recordOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    return VerifySessionHeld(handle, recordOut, kind, traceNo);
}
