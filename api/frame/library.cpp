// Library load and unload: the machine-wide shared session table is mapped
// for the whole life of the library in the process.
#include "state.h"
#include "tez/platform.h"

namespace tez {

LibraryState g_lib;

TableLock::TableLock() {
    // A process forked after the library was loaded cannot use its parent's
    // lock handle: it opens the lock of its own.
    if (PlatMutexLock(g_lib.tableLock) == PLAT_ERROR_INVALID_HANDLE) {
        g_lib.tableLock = PlatMutexOpen(kSharedTableName);
        PlatMutexLock(g_lib.tableLock);
    }
}
TableLock::~TableLock() { PlatMutexUnlock(g_lib.tableLock); }

int SessionCountBounded() {
    const int count = g_lib.shared->Header.SessionCount;
    return count < TEZ_MAX_SESSIONS ? count : TEZ_MAX_SESSIONS;
}

namespace {

__attribute__((constructor)) void LibraryLoad() {
    void* view = nullptr;
    g_lib.sharedHandle = PlatShmAttach(kSharedTableName, sizeof(SharedSessionTable), &view);
    if (g_lib.sharedHandle == 0) return;  // TEZ_Open then refuses to open
    g_lib.shared = static_cast<SharedSessionTable*>(view);
    g_lib.tableLock = PlatMutexOpen(kSharedTableName);
}

__attribute__((destructor)) void LibraryUnload() {
    if (g_lib.tableLock != 0) PlatMutexClose(g_lib.tableLock);
    if (g_lib.sharedHandle != 0) PlatShmDetach(g_lib.sharedHandle);
    g_lib.shared = nullptr;
}

}  // namespace
}  // namespace tez
