// Library load and unload: the machine-wide shared session table is mapped
// for the whole life of the library in the process (from the first open
// when it could not be mapped at load); the task's identity and call lock.
// Calls nothing of the library but the message box.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "state.h"
#include "tez/platform.h"

namespace tez {

LibraryState g_lib;

TableLock::TableLock() {
    // A process forked after the library was loaded cannot use its parent's
    // lock handle: it opens the lock of its own.
    uint32_t code = PlatMutexLock(g_lib.tableLock);
    if (code == PLAT_ERROR_INVALID_HANDLE) {
        g_lib.tableLock = PlatMutexOpen(kSharedTableName);
        code = g_lib.tableLock != 0 ? PlatMutexLock(g_lib.tableLock) : PlatLastError();
    }
    held_ = code == PLAT_ERROR_SUCCESS;
    if (!held_) ReportTableProblem("The lock of the session table", code);
}
TableLock::~TableLock() {
    if (held_) PlatMutexUnlock(g_lib.tableLock);
}

void ReportTableProblem(const char* what, uint32_t code) {
    char object[256], reason[256], text[600];
    PlatShmObjectPath(kSharedTableName, object, sizeof object);
    PlatErrorText(code, reason, sizeof reason);
    reason[std::strcspn(reason, "\r\n")] = '\0';
    std::snprintf(text, sizeof text, "%s %s cannot be used: %s (%u)", what, object, reason,
                  static_cast<unsigned>(code));
    MsgBox(text, "TEZ32", 16);
}

CallLock g_callLock;
constinit thread_local uint32_t CallLock::g_threadToken = 0;

// The rare parts of taking the lock stay out of every call's path.
[[gnu::noinline]] uint32_t CallLock::NewToken() {
    static std::atomic<uint32_t> last{0};
    uint32_t token = 0;
    while (token == 0) token = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return token;
}

[[gnu::noinline]] void CallLock::WaitAndTake(uint32_t me) {
    // Yields first (the holder is most often in a short call), then pauses.
    constexpr int kYields = 64;
    constexpr auto kPause = std::chrono::microseconds(200);
    for (int tries = 0;; ++tries) {
        uint32_t free = 0;
        if (owner_.load(std::memory_order_relaxed) == 0 &&
            owner_.compare_exchange_weak(free, me, std::memory_order_acquire,
                                         std::memory_order_relaxed))
            return;
        if (tries < kYields) std::this_thread::yield();
        else std::this_thread::sleep_for(kPause);
    }
}

void TakeIdentity(uint32_t me) {
    g_lib.task = me;
    g_lib.user = PlatUserId();
    uint64_t start = 0;
    g_lib.taskStart = PlatProcessStartTime(me, &start) == PLAT_ERROR_SUCCESS ? start : 0;
}

namespace {

// In a child made by fork: a lock another thread held at the fork stays
// held there, so it starts free; the first call takes the child as a task
// of its own.
void ForkedChild() {
    g_callLock.Reset();
    g_lib.forked = true;
}

}  // namespace

bool MapSharedTable() {
    if (g_lib.shared != nullptr) return true;
    void* view = nullptr;
    g_lib.sharedHandle = PlatShmAttach(kSharedTableName, sizeof(SharedSessionBlock), &view);
    if (g_lib.sharedHandle == 0) {
        g_lib.mapError = PlatLastError();  // TEZ_Open says why and refuses to open
        return false;
    }
    auto* block = static_cast<SharedSessionBlock*>(view);
    g_lib.shared = &block->Table;
    g_lib.owners = block->Owners;
    g_lib.mapError = 0;
    if (g_lib.tableLock == 0) g_lib.tableLock = PlatMutexOpen(kSharedTableName);
    return true;
}

namespace {

__attribute__((constructor)) void LibraryLoad() {
    pthread_atfork(nullptr, nullptr, &ForkedChild);
    TakeIdentity(PlatProcessId());
    MapSharedTable();
}

__attribute__((destructor)) void LibraryUnload() {
    if (g_lib.tableLock != 0) PlatMutexClose(g_lib.tableLock);
    if (g_lib.sharedHandle != 0) PlatShmDetach(g_lib.sharedHandle);
    g_lib.shared = nullptr;
    g_lib.owners = nullptr;
}

}  // namespace
}  // namespace tez
