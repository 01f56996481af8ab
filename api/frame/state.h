// The library's per-process state and its view of the machine-wide
// session table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "tez/tez.h"
#include "internal/tez_driver.h"

namespace tez {

inline constexpr const char* kProductKey = TEZ_PRODUCT_KEY;
inline constexpr const char* kDriverKey = TEZ_DRIVER_KEY;
inline constexpr const char* kDriverSubkey = TEZ_DRIVER_SUBKEY;
inline constexpr const char* kSharedTableName = "tezsessiontable";

struct LibraryState {
    SharedSessionTable* shared = nullptr;  // mapped at load or open; null until then
    SharedEntryOwner* owners = nullptr;    // the owner of each entry, beside the table
    uint32_t sharedHandle = 0;
    uint32_t mapError = 0;   // the platform's code when the mapping failed
    uint32_t task = 0;       // the process whose state this is (see OwnTask)
    uint32_t user = 0;       // its user id
    uint64_t taskStart = 0;  // its start time, 0 when not known
    // Serializes the task's calls from several threads (TaskCall); made
    // anew in a child made by fork, where another thread may have held it.
    std::recursive_mutex* calls = nullptr;
    uint32_t tableLock = 0;  // machine-wide lock over the table
    // This process's records; the packed table is placed so that its
    // pointers are aligned.
    alignas(alignof(void*)) SessionTable sessions{};
    int16_t libraryOpen = 0;
    uint8_t attrTableMode = 0;    // 0 = "USA" attribute bytes, 1 = ask the driver
    int16_t connectedHandle = 0;  // the session the gate connected last, 0 none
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

// Holds the task's call lock for a scope: the calls of one task from
// several threads run one after another.  Taken before the table lock.
class TaskCall {
public:
    TaskCall();
    ~TaskCall();
    TaskCall(const TaskCall&) = delete;
    TaskCall& operator=(const TaskCall&) = delete;

private:
    std::recursive_mutex* held_;
};

// Maps the shared block unless it is mapped: at load, and again at open
// when it could not be mapped then.  False (with mapError) on failure.
bool MapSharedTable();

// Shows the box that says why the session table cannot be used: the
// object's name and the platform's text for code.
void ReportTableProblem(const char* what, uint32_t code);

// A process made by fork inherits its parent's state but is a task of its
// own: the first call in it forgets the parent's records (without touching
// the sessions, which stay the parent's) and leaves the library closed.
void OwnTask();

// Number of listed sessions, never more than the table holds.
int SessionCountBounded();

// ---------------------------------------------------------- sessions

// The shared entry of a handle from 1 to SessionCountBounded().
SharedSessionEntry& SharedEntry(int handle);
// This process's record for a handle in range, or null.
SessionRecord*& OwnRecord(int handle);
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

// Ends the emulation of a session that is being deallocated with flag bit
// 0 (TEZ_EndEmulation); the session's status tells whether it ended.
int16_t EndEmulationForDeallocation(int16_t handle);
// Frees a record and its buffers.
void FreeRecord(SessionRecord* record);
// True when the record is in a hand-over to the user that is still
// running: it is then marked released, and the waiting TEZ_Emulation frees
// it when the driver returns.
bool KeepForHandOver(SessionRecord* record);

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

// Rebuilds the record's field table from its screen copy (attribute bytes,
// or the emulator's find-field service when attrTableMode is 1).  Returns
// TEZ_OK, TEZ_ERR_NO_MEMORY or a driver code.
int16_t BuildFieldTable(SessionRecord* record);

// The field that holds index; *ordinalOut receives its 1-based number.  An
// index before the first attribute byte lies in the wrapped part of the
// last field: that entry is returned with FieldCount - 1 as ordinal.  With
// no fields: entry 0 and ordinal 0.
FieldEntry* FindFieldAt(SessionRecord* record, uint16_t index, uint16_t* ordinalOut);

}  // namespace tez
