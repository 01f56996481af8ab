// Private to TEZ32, ground floor (api/frame/): the library's per-process
// state and its view of the machine-wide session table, the records and
// their look-ups, the session gate, the cached screen with its field table,
// the literal search, the hand-over records, and the key and wait
// primitives.  Nothing here calls a floor above (api/tasks/, api/screen/,
// api/lists/).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "internal/tez_driver.h"
#include "tez/platform.h"
#include "tez/tez_compat.h"

namespace tez {

inline constexpr const char* kSharedTableName = "tezsessiontable";

struct LibraryState {
    SharedSessionTable* shared = nullptr;  // mapped at load or open; null until then
    SharedEntryOwner* owners = nullptr;    // the owner of each entry, beside the table
    uint32_t sharedHandle = 0;
    uint32_t mapError = 0;   // the platform's code when the mapping failed
    uint32_t task = 0;       // the process whose state this is (see OwnTask)
    uint32_t user = 0;       // its user id
    uint64_t taskStart = 0;  // its start time, 0 when not known
    uint32_t tableLock = 0;  // machine-wide lock over the table
    // This process's records; the packed table is placed so that its
    // pointers are aligned.
    alignas(alignof(void*)) SessionTable sessions{};
    int16_t libraryOpen = 0;
    uint8_t attrTableMode = 0;    // 0 = "USA" attribute bytes, 1 = ask the driver
    int16_t connectedHandle = 0;  // the session the gate connected last, 0 none
    bool forked = false;          // a child made by fork, until its first call adopts it
};

extern LibraryState g_lib;

// Zeroed memory for records, screen buffers and field tables, from the
// platform's memory service (blocks.cpp); null when it is not available.
// A resize keeps the contents (new bytes zeroed) and may move the block;
// on failure the block stays as it was.
void* ObtainBlock(size_t size);
void* ResizeBlock(void* block, size_t size);
void ReleaseBlock(void* block);  // null is ignored

// Holds the machine-wide lock over the shared table for a scope.  The wait
// ends at the platform's lock bound: then the lock is not held, a box says
// why, and the caller answers TEZ_ERR_TABLE_LOCKED.
class TableLock {
public:
    TableLock();
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// The task's call lock: a thread that holds it may take it again (a call
// makes other calls); other threads wait until it is free.  Every call
// takes it, so taking a free lock is one compare-and-swap and giving it
// back one store; a thread that finds it held looks again after a short
// pause (a task is meant to call from one thread at a time).
class CallLock {
public:
    void Lock() {
        const uint32_t me = ThreadToken();
        uint32_t holder = 0;  // the lock is most often free: one compare-and-swap
        if (!owner_.compare_exchange_strong(holder, me, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            if (holder == me) {
                ++depth_;
                return;
            }
            WaitAndTake(me);
        }
        depth_ = 1;
    }
    void Unlock() {
        if (--depth_ == 0) owner_.store(0, std::memory_order_release);
    }
    // Free: a child made by fork, where another thread may have held it,
    // starts with the lock free.
    void Reset() {
        owner_.store(0, std::memory_order_relaxed);
        depth_ = 0;
    }

private:
    // This thread's token, never 0; given on the thread's first call.
    static uint32_t ThreadToken() {
        if (g_threadToken == 0) g_threadToken = NewToken();
        return g_threadToken;
    }
    static uint32_t NewToken();
    void WaitAndTake(uint32_t me);

    // Constant-initialised, so a read needs no check for a first use.
    __attribute__((tls_model("initial-exec"))) static constinit thread_local uint32_t g_threadToken;
    std::atomic<uint32_t> owner_{0};  // the holder's token, 0 when free
    uint32_t depth_ = 0;              // the holder's nesting
};

extern CallLock g_callLock;

// Holds the task's call lock for a scope: the calls of one task from
// several threads run one after another.  Taken before the table lock.
class TaskCall {
public:
    TaskCall() { g_callLock.Lock(); }
    ~TaskCall() { g_callLock.Unlock(); }
    TaskCall(const TaskCall&) = delete;
    TaskCall& operator=(const TaskCall&) = delete;
};

// Maps the shared block unless it is mapped: at load, and again at open
// when it could not be mapped then.  False (with mapError) on failure.
bool MapSharedTable();

// Shows the box that says why the session table cannot be used: the
// object's name and the platform's text for code.
void ReportTableProblem(const char* what, uint32_t code);

// Takes process me (with its user and start time) as the task.
void TakeIdentity(uint32_t me);

// A process made by fork inherits its parent's state but is a task of its
// own: the first call in it forgets the parent's records (without touching
// the sessions, which stay the parent's) and leaves the library closed.
// The fork handler marks the child's state (forked), so that every call
// tells a child by one load.
void AdoptTask(uint32_t me);
inline void OwnTask() {
    if (g_lib.forked) [[unlikely]]
        AdoptTask(PlatProcessId());
}

// Number of listed sessions, never more than the table holds.
inline int SessionCountBounded() {
    const int count = g_lib.shared->Header.SessionCount;
    return count < TEZ_MAX_SESSIONS ? count : TEZ_MAX_SESSIONS;
}

// ---------------------------------------------------------- sessions

// The shared entry of a handle from 1 to SessionCountBounded().
SharedSessionEntry& SharedEntry(int handle);
// This process's record for a handle in range, or null.
SessionRecord*& OwnRecord(int handle);
// A record of this task that counts as allocated (handle in range), or null.
SessionRecord* AllocatedRecord(int handle);
// Frees the record of a handle in range with its buffers and clears the
// task's pointer to it.
void ReleaseRecord(int handle);

// Lookups over the shared table, handles 1 to SessionCount in ascending
// order, first match wins.  A session whose owner no longer runs counts as
// free: the look-ups that want a free session (callers hold the table
// lock) free its entry when they meet it.
// The first handle at or after start (0 counts as 1) owned by process, or 0.
int16_t FindOwnedSession(int16_t start, uint32_t process);
// The first free host session after handle `after`, or TEZ_ERR_NO_SESSION.
int16_t FindFreeHostSession(int16_t after);
// The session with this letter, TEZ_ERR_NO_SHORT_NAME, or (unless
// acceptInUse) TEZ_ERR_NO_SESSION when it is not free.
int16_t FindSessionByShortName(char letter, bool acceptInUse);
// The session with exactly this long name, TEZ_ERR_NO_LONG_NAME, or
// TEZ_ERR_NO_SESSION when it is not free.
int16_t FindSessionByLongName(const char* name);

// Whether the shared entry of a handle in range is held by this task: its
// owner is this process, with this user and start time.
bool IsOwnEntry(int handle);
// Records this task as the owner of a handle's entry.
void RecordOwnEntry(int handle);

// Frees a session of this task without the driver: its record and buffers,
// and its shared entry (Free, owned by no process), with both counts.
// TEZ_OK, or TEZ_ERR_TABLE_LOCKED when that was done without the table lock.
int16_t FreeSession(int handle);

// Drops the records of sessions whose entries the table no longer gives
// to this task (another task took them), leaving the entries alone.
void ForgetLostSessions();

// Entries a table holds, never more than TEZ_MAX_SESSIONS.
int SessionCountOf(const SharedSessionTable& table);
// Adds to the shared table (the lock held) the sessions that `updated`, a
// copy the driver brought up to date, gained beyond its first `known`
// entries, each once, and the failure the driver recorded in the copy's
// first entry (`before` is that entry as the copy was taken).
void AddListedSessions(const SharedSessionTable& updated, int known,
                       const SharedSessionEntry& before);

// ------------------------------------------------- the hand-over records

// Frees a record and its buffers.
void FreeRecord(SessionRecord* record);
// True when the record is in a hand-over to the user that is still
// running: it is then marked released, and the waiting hand-over frees it
// when the driver returns.
bool KeepForHandOver(SessionRecord* record);
// Runs the driver's hand-over of the record to the user; *result receives
// the driver's answer.  True when the record was released meanwhile (it is
// freed then and must not be touched again).
bool HandOverToUser(SessionRecord* record, int16_t* result);

// ------------------------------------------------------------ the gate

// The gate (GetandVerify_Session) for a caller that holds the task's call
// lock already: SessionCall.
int16_t VerifySessionHeld(int16_t handle, SessionRecord** recordOut, uint16_t kind,
                          uint16_t traceNo);

// The one way through the session gate.  Holds the task's call lock for
// the calling scope, so that no other thread of the task frees the record
// meanwhile; passes GetandVerify_Session and, with refresh, brings the
// cached screen up to date.  Result() is the first nonzero answer, Record()
// the session's record once the gate let the call through.
class SessionCall {
public:
    SessionCall(int16_t handle, uint16_t kind, uint16_t traceNo, bool refresh = false);
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;
    int16_t Result() const { return result_; }
    SessionRecord* Record() const { return record_; }

private:
    TaskCall call_;
    SessionRecord* record_ = nullptr;
    int16_t result_ = TEZ_OK;
};

// ------------------------------------------------- the cached screen

// Columns of a screen of psSize positions: 132 for 3564, else 80.
constexpr int ScreenWidth(uint32_t psSize) {
    return psSize == TEZ_PS_WIDE_SIZE ? TEZ_PS_WIDE_COLUMNS : TEZ_PS_COLUMNS;
}

// The byte at a 1-based screen index; indexes past the end continue at 1,
// as a field that wraps does.
inline uint8_t ScreenByteAt(const uint8_t* screen, uint32_t length, uint32_t index) {
    return screen[(index - 1) % length];
}

// Asks the emulator whether the host changed the screen since the last
// copy; sets *changed.
inline int16_t HostChanged(SessionRecord* record, bool* changed) {
    uint16_t status = 0;
    const int16_t r = COMM_GetPS_Status(record, &status);
    *changed = (status & 1) != 0;
    return r;
}

// Rebuilds the record's field table from its screen copy (attribute bytes,
// or the emulator's find-field service when attrTableMode is 1).  Returns
// TEZ_OK, TEZ_ERR_NO_MEMORY or a driver code.
int16_t BuildFieldTable(SessionRecord* record);

// The field that holds index; *ordinalOut receives its 1-based number.  An
// index before the first attribute byte lies in the wrapped part of the
// last field: that entry is returned with FieldCount - 1 as ordinal.  With
// no fields: entry 0 and ordinal 0.
FieldEntry* FindFieldAt(SessionRecord* record, uint16_t index, uint16_t* ordinalOut);

// ---------------------------------------- writing into the cached fields

inline constexpr uint8_t kProtectedBit = 0x20;
inline constexpr uint8_t kModifiedBit = 0x01;
inline constexpr uint8_t kWrapsFlag = 0x01;

inline bool IsProtected(const FieldEntry& field) { return (field.Attr & kProtectedBit) != 0; }
inline bool Wraps(const FieldEntry& field) { return (field.FieldFlags & kWrapsFlag) != 0; }

// The length of the wrapped part of the record's last field (the positions
// from index 1 up to the first attribute byte), 0 when it does not wrap.
inline uint16_t WrappedLength(const SessionRecord* record) {
    return record->FieldCount == 0 ? 0 : record->FieldTable[record->FieldCount].FieldLength;
}

// The 0-based place of a field (an entry of the record's table) in it.
inline uint16_t PlaceOf(const SessionRecord* record, const FieldEntry* field) {
    return static_cast<uint16_t>(field - record->FieldTable);
}

// The positions a write into field may fill from p on, never past the
// field's end, the first attribute byte or the end of the cached screen.
uint16_t RoomFrom(const SessionRecord* record, const FieldEntry& field, uint32_t p);

// The field after field, or null after the last field (writes do not wrap
// to the first).
FieldEntry* NextField(SessionRecord* record, const FieldEntry* field);

// The field that holds index (FindFieldAt without its ordinal).
FieldEntry* FieldHolding(SessionRecord* record, uint16_t index);

// Copies n bytes of data into the cache at p (the caller has bounded n by
// the room there), sends them to the host and marks field modified.
// Returns TEZ_OK or the driver's negative code.
int16_t WritePart(SessionRecord* record, FieldEntry& field, uint32_t p, const uint8_t* data,
                  uint16_t n);

// Sends the n cached bytes at p to the host and marks field modified.
int16_t SendPart(SessionRecord* record, FieldEntry& field, uint32_t p, uint16_t n);

// Writes data from screen index start (1 or more) on into the input fields
// there, with the TEZ_PUT_* options of TEZ_PsPutData; *lengthInOut is the
// length asked and receives the bytes written.
int16_t PutData(SessionRecord* record, int16_t start, const void* data, uint16_t* lengthInOut,
                uint16_t options);

// ---------------------------------------------- the literal search

// The CS2 literal of a screen copy and its field table with the prefix:
// TEZ_OK with *result filled, TEZ_NOT_FOUND, or TEZ_ERR_NULL_ARGUMENT.
int16_t SearchLiteral(const void* screen, uint16_t screenLength, const FieldEntry* fields,
                      uint16_t fieldCount, const char* prefix, Cs2Result* result);

// -------------------------------------------------- keys and waits

// Dispatches one waiting window message of the calling thread, if any;
// the window procedure's answer, or 0.
int32_t PumpMessage();

// Between two tests of the host: waits up to 1 ms for a window message of
// the calling thread to arrive (the next test dispatches it), so a wait
// neither keeps a processor busy nor writes a trace record per microsecond.
void PauseBetweenTests();

// True once the wrapping millisecond tick count has reached `deadline`.
inline bool TickReached(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

// Presses a key on a session with the TEZ_KEY_* options (reset first, wait
// after), as TEZ_PsSendKey does.
int16_t SendKey(int16_t handle, uint16_t key, uint16_t options);
// Tests once whether the host has answered, as TEZ_PsTWait does.
int16_t TestHost(int16_t handle);
// Waits for the host's answer within the session's time-out, as TEZ_PsWait
// does.
int16_t WaitForHost(int16_t handle);
// Tests the host until it has answered: its first result other than
// TEZ_WAIT_NOT_READY, or TEZ_ERR_TIMEOUT once the tick count has reached
// `deadline`.
int16_t WaitUntilReady(int16_t handle, uint32_t deadline);

}  // namespace tez
