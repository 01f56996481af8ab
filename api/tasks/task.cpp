// Tasks: opening and closing the library for a process.
#include <strings.h>

#include "tasks.h"
#include "tez/tez.h"

using namespace tez;

extern "C" TEZAPI int16_t Init_Low_Level_DLL(void) {
    char value[128];
    Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "BuildAttrTable", value, "USA");
    g_lib.attrTableMode = strcasecmp(value, "USA") == 0 ? 0 : 1;
    Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, "SilentMode", value, "OFF");
    gSilentMode = strcasecmp(value, "OFF") == 0 ? 0 : 1;
    return 0;
}

namespace {

// Takes the shared header into this task's table (the first open on the
// machine sets its counts) and a copy of the whole table for the driver.
int16_t StartOpen(SharedSessionTable& copy) {
    TableLock lock;
    if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
    SharedTableHeader& shared = g_lib.shared->Header;
    if (shared.Initialized == 0) {
        shared.MaxSessions = TEZ_MAX_SESSIONS;
        shared.AllocatedCount = 0;
    }
    SessionTable& own = g_lib.sessions;
    own.Initialized = shared.Initialized;
    own.MaxSessions = shared.MaxSessions;
    own.AllocatedCount = shared.AllocatedCount;
    own.SessionCount = static_cast<int16_t>(shared.SessionCount);
    copy = *g_lib.shared;
    return TEZ_OK;
}

}  // namespace

// The driver starts (and, while the table is not initialised, lists the
// emulator's sessions) on a copy of the table without the table lock, so
// that a slow or stopped emulator holds up no other task; what it listed is
// added under the lock, each session once, also when another task listed
// the sessions meanwhile.
extern "C" TEZAPI int16_t TEZ_Open(void) {
    const TaskCall call;
    OwnTask();
    if (g_lib.libraryOpen != 0) return TEZ_ALREADY_OPEN;
    if (!MapSharedTable()) {
        ReportTableProblem("The session table", g_lib.mapError);
        return TEZ_ERR_NO_MEMORY;
    }
    if (g_hTrace == 0) TEZ_Trace(0);
    if (int16_t r = Init_Low_Level_DLL(); r != 0) return r;

    SharedSessionTable copy;
    if (const int16_t r = StartOpen(copy); r != 0) return r;
    const SharedSessionEntry before = copy.Entries[0];
    const int known = SessionCountOf(copy);
    const int16_t started = COMM_Init(&copy, &g_lib.sessions);
    TableLock lock;
    if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
    AddListedSessions(copy, known, before);
    if (started != 0) return started;
    g_lib.sessions.Initialized = 1;
    g_lib.shared->Header.Initialized = 1;
    g_lib.libraryOpen = 1;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_CloseTask(uint16_t flags, uint16_t /*reserved*/) {
    const TaskCall call;
    OwnTask();
    if (g_lib.libraryOpen == 0) return TEZ_ERR_NOT_OPEN;
    for (int h = 1; h <= SessionCountBounded(); ++h) {
        if (!IsOwnEntry(h)) continue;
        const int16_t r = Internal_SessionDeallocate(static_cast<int16_t>(h), flags);
        if (r == TEZ_ERR_SESSION_RESERVED || r == TEZ_ERR_EMULATION_STATE) return r;
        // A session the emulator link failed to reach is freed all the same:
        // the task is closing, and none of its sessions may stay allocated
        // to it.
        if (IsOwnEntry(h)) FreeSession(h);
    }
    // Records of sessions that the table no longer gives this task.
    ForgetLostSessions();
    SessionRecord scratch{};
    COMM_CloseTEZComm(&scratch);
    CloseTraceFile();
    g_lib.libraryOpen = 0;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_Close(uint16_t flags) {
    const TaskCall call;
    WriteTraceRecord(TEZFN_TEZ_Close, ' ', nullptr, 0);
    return TEZ_CloseTask(flags, 0);
}

extern "C" TEZAPI uint32_t TEZ_FindTaskTraceHandle(uint32_t, uint32_t) { return g_hTrace; }
