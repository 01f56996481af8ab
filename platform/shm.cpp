// Machine-wide named blocks and their locks.
//
// A block is a POSIX shared memory object.  Every attachment holds a shared
// flock on the object; an attacher that can take it exclusively is alone and
// zero-fills the block, and the last one out removes it.  A holder that dies
// loses its flock with its descriptors, so the next lone attacher starts
// from zeros even when nobody detached.  Attaching and detaching are
// serialised by a byte lock on a companion lock file (which is never
// removed, so that every process always meets the same one); a second byte
// of that file is the block's machine-wide mutex.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "tez/platform.h"

namespace tez::plat {
namespace {

constexpr std::string_view sessionTableName = "tezsessiontable";
constexpr int64_t gateByte = 0;
constexpr int64_t mutexByte = 1;

std::string_view withoutSlash(std::string_view name) {
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

// The object name without its slash, or "" when the name cannot be one.
std::string blockName(const char* given) {
    if (given == nullptr) return {};
    std::string name(withoutSlash(given));
    if (name == sessionTableName) {
        const std::string chosen = envValue("TEZ_SESSION_TABLE");
        if (!chosen.empty()) name = withoutSlash(chosen);
    }
    if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos) return {};
    return name;
}

// Lock files live in $TEZ_LOCK_DIR when that is set (each test run has its
// own), else in a directory of their own that every user may write, so the
// shared blocks keep their names to themselves in /dev/shm.
const std::string& lockDirectory() {
    static const std::string dir = [] {
        if (const char* given = std::getenv("TEZ_LOCK_DIR"); given != nullptr && *given != '\0')
            return std::string(given);
        for (const char* base : {"/dev/shm", "/tmp"}) {
            const std::string candidate = std::string(base) + "/.tez-locks";
            if (::mkdir(candidate.c_str(), 01777) == 0) ::chmod(candidate.c_str(), 01777);
            if (::access(candidate.c_str(), W_OK) == 0) return candidate;
        }
        return std::string("/tmp");
    }();
    return dir;
}

std::string lockPath(const std::string& name) { return lockDirectory() + "/" + name + ".lock"; }

Fd openLockFile(const std::string& name) {
    return Fd(::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
}

void flockRetry(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// Blocks and mutexes belong to the process that made them: a child made by
// fork shares their open files with its parent, so it must neither move
// their locks nor remove the block.
struct Block {
    pid_t owner = ::getpid();
    Fd fd;
    void* view = nullptr;
    size_t size = 0;
    std::string name;
};

HandleTable<Block>& blocks() {
    static auto* table = new HandleTable<Block>;
    return *table;
}

// Joins the object (zero-filled when alone) and maps it; the gate is held.
uint32_t join(Block& block, const std::string& name, size_t size) {
    block.fd = Fd(::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!block.fd.valid()) return codeFromErrno(errno);
    const int fd = block.fd.get();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return codeFromErrno(errno);
        flockRetry(fd, LOCK_SH);
    } else {
        flockRetry(fd, LOCK_SH);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return codeFromErrno(errno);
        if (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return codeFromErrno(errno);
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return codeFromErrno(errno);
    block.view = view;
    block.size = size;
    block.name = name;
    return PLAT_ERROR_SUCCESS;
}

// A machine-wide mutex; one per name in a process, shared by its handles.
struct NamedMutex {
    pid_t process = ::getpid();
    Fd fd;
    std::recursive_mutex threads;  // the threads of this process
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;  // changed by the owner only
};

std::mutex mutexNamesLock;
std::map<std::string, std::weak_ptr<NamedMutex>>& mutexNames() {
    static auto* names = new std::map<std::string, std::weak_ptr<NamedMutex>>;
    return *names;
}

HandleTable<NamedMutex>& mutexes() {
    static auto* table = new HandleTable<NamedMutex>;
    return *table;
}

std::shared_ptr<NamedMutex> mutexOf(uint32_t handle) {
    auto mutex = mutexes().get(handle);
    if (!mutex || mutex->process != ::getpid()) {
        fail(PLAT_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return mutex;
}

}  // namespace
}  // namespace tez::plat

using namespace tez::plat;

extern "C" {

uint32_t PlatShmAttach(const char* name, uint32_t size, void** view) {
    if (view != nullptr) *view = nullptr;
    const std::string object = blockName(name);
    if (object.empty() || size == 0 || view == nullptr) {
        fail(PLAT_ERROR_INVALID_PARAMETER);
        return 0;
    }
    Fd gate = openLockFile(object);
    if (!gate.valid()) {
        failErrno(errno);
        return 0;
    }
    if (const int error = ofdLock(gate.get(), F_WRLCK, gateByte, true); error != 0) {
        failErrno(error);
        return 0;
    }
    auto block = std::make_shared<Block>();
    if (const uint32_t code = join(*block, object, size); code != 0) {
        fail(code);
        return 0;
    }
    *view = block->view;
    return blocks().add(std::move(block));
}

void PlatShmDetach(uint32_t handle) {
    auto block = blocks().remove(handle);
    if (!block) {
        fail(PLAT_ERROR_INVALID_HANDLE);
        return;
    }
    if (block->owner != ::getpid()) {
        ::munmap(block->view, block->size);
        return;
    }
    Fd gate = openLockFile(block->name);
    if (gate.valid()) ofdLock(gate.get(), F_WRLCK, gateByte, true);
    ::munmap(block->view, block->size);
    if (::flock(block->fd.get(), LOCK_EX | LOCK_NB) == 0) ::shm_unlink(("/" + block->name).c_str());
}

uint32_t PlatMutexOpen(const char* name) {
    const std::string object = blockName(name);
    if (object.empty()) {
        fail(PLAT_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(mutexNamesLock);
    std::shared_ptr<NamedMutex> mutex = mutexNames()[object].lock();
    if (!mutex || mutex->process != ::getpid()) {
        Fd fd = openLockFile(object);
        if (!fd.valid()) {
            failErrno(errno);
            return 0;
        }
        mutex = std::make_shared<NamedMutex>();
        mutex->fd = std::move(fd);
        mutexNames()[object] = mutex;
    }
    return mutexes().add(std::move(mutex));
}

uint32_t PlatMutexLock(uint32_t handle) {
    auto mutex = mutexOf(handle);
    if (!mutex) return PLAT_ERROR_INVALID_HANDLE;
    mutex->threads.lock();
    if (mutex->depth == 0) {
        if (const int error = ofdLock(mutex->fd.get(), F_WRLCK, mutexByte, true); error != 0) {
            mutex->threads.unlock();
            return failErrno(error);
        }
    }
    ++mutex->depth;
    mutex->owner = std::this_thread::get_id();
    return PLAT_ERROR_SUCCESS;
}

void PlatMutexUnlock(uint32_t handle) {
    auto mutex = mutexOf(handle);
    if (!mutex) return;
    if (mutex->owner != std::this_thread::get_id()) {
        fail(PLAT_ERROR_NOT_OWNER);
        return;
    }
    if (--mutex->depth == 0) {
        mutex->owner = std::thread::id();
        ofdLock(mutex->fd.get(), F_UNLCK, mutexByte, false);
    }
    mutex->threads.unlock();
}

void PlatMutexClose(uint32_t handle) {
    std::lock_guard lock(mutexNamesLock);
    if (!mutexes().remove(handle)) fail(PLAT_ERROR_INVALID_HANDLE);
    std::erase_if(mutexNames(), [](const auto& entry) { return entry.second.expired(); });
}

}  // extern "C"
