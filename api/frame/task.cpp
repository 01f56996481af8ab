// Tasks: opening and closing the library for a process.
#include <strings.h>

#include "state.h"
#include "trace.h"
#include "tez/platform.h"

using namespace tez;

// Reads two registry settings into process-wide state. Both comparisons ignore case, and any text
// other than the default turns the mode to 1.
extern "C" TEZAPI int16_t Init_Low_Level_DLL(void) {
    char value[128];
    Get_Registry(kDriverKey, kDriverSubkey, "BuildAttrTable", value, "USA");
    g_lib.attrTableMode = strcasecmp(value, "USA") == 0 ? 0 : 1;
    Get_Registry(kDriverKey, kDriverSubkey, "SilentMode", value, "OFF");
    gSilentMode = strcasecmp(value, "OFF") == 0 ? 0 : 1;
    return 0;
}

// Opens the library once per process: settings and trace first, then the session tables under the
// table lock.
extern "C" TEZAPI int16_t TEZ_Open(void) {
    OwnTask();
    if (g_lib.libraryOpen != 0) return TEZ_ALREADY_OPEN;
    if (g_lib.shared == nullptr) {
        ReportTableProblem("The session table", g_lib.mapError);
        return TEZ_ERR_NO_MEMORY;
    }
    // The result is ignored, so a trace file that can't be opened does not keep the library from
    // opening.
    if (g_hTrace == 0) TEZ_Trace(0);
    if (int16_t r = Init_Low_Level_DLL(); r != 0) return r;

    TableLock lock;
    if (!lock.Held()) return TEZ_ERR_TABLE_LOCKED;
    SharedTableHeader& shared = g_lib.shared->Header;
    // The shared flag is set only after COMM_Init succeeds. If that call fails, the next opener
    // fills in these values again.
    if (shared.Initialized == 0) {
        shared.MaxSessions = TEZ_MAX_SESSIONS;
        shared.AllocatedCount = 0;
    }
    SessionTable& own = g_lib.sessions;
    own.Initialized = shared.Initialized;
    own.MaxSessions = shared.MaxSessions;
    own.AllocatedCount = shared.AllocatedCount;
    own.SessionCount = static_cast<int16_t>(shared.SessionCount);
    if (int16_t r = COMM_Init(g_lib.shared, &g_lib.sessions); r != 0) return r;
    own.Initialized = 1;
    shared.Initialized = 1;
    g_lib.libraryOpen = 1;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_CloseTask(uint16_t flags, uint16_t /*reserved*/) {
    OwnTask();
    if (g_lib.libraryOpen == 0) return TEZ_ERR_NOT_OPEN;
    const uint32_t me = PlatProcessId();
    // Handles are 1-based and Entries is 0-based, so handle 1 is Entries[0].
    for (int h = 1; h <= SessionCountBounded(); ++h) {
        if (g_lib.shared->Entries[h - 1].OwnerProcess != me) continue;
        const int16_t r = Internal_SessionDeallocate(static_cast<int16_t>(h), flags);
        // Returning here leaves libraryOpen set, so the caller can call again for the sessions
        // that remain.
        if (r == TEZ_ERR_SESSION_RESERVED || r == TEZ_ERR_EMULATION_STATE) return r;
        // A session the emulator link failed to reach is freed all the same:
        // the task is closing, and none of its sessions may stay allocated
        // to it.
        if (g_lib.shared->Entries[h - 1].OwnerProcess == me) FreeSession(h);
    }
    SessionRecord scratch{};
    COMM_CloseTEZComm(&scratch);
    CloseTraceFile();
    g_lib.libraryOpen = 0;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_Close(uint16_t flags) {
    // Written first, because TEZ_CloseTask closes the trace file.
    WriteTraceRecord(TEZFN_TEZ_Close, ' ', nullptr, 0);
    return TEZ_CloseTask(flags, 0);
}

extern "C" TEZAPI uint32_t TEZ_FindTaskTraceHandle(uint32_t, uint32_t) { return g_hTrace; }
