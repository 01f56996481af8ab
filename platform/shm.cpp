// Machine-wide named blocks and their locks.
//
// A block is a POSIX shared memory object.  Every attachment holds a shared
// flock on the object; an attacher that can take it exclusively is alone and
// zero-fills the block, and the last one out removes it.  A holder that dies
// loses its flock with its descriptors, so the next lone attacher starts
// from zeros even when nobody detached.  Attaching and detaching are
// serialised by a byte lock on a companion lock file (which is never
// removed, so that every process always meets the same one); a second byte
// of that file is the block's machine-wide mutex.  Objects and lock files
// belong to one user or sharing group (owner.cpp), and every wait for one
// of these locks ends at the lock bound.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

constexpr std::string_view kSessionTableName = "tezsessiontable";
constexpr int64_t kGateByte = 0;
constexpr int64_t kMutexByte = 1;

std::string_view WithoutSlash(std::string_view name) {
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

// The object name without its slash, or "" when the name cannot be one.
std::string BlockName(const char* given) {
    if (given == nullptr) return {};
    std::string name(WithoutSlash(given));
    if (name == kSessionTableName) {
        const std::string chosen = EnvValue("TEZ_SESSION_TABLE");
        if (!chosen.empty()) name = WithoutSlash(chosen);
    }
    if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos) return {};
    return name;
}

// Where the shared object and the lock file of a block live.  The object's
// name carries the sharing's suffix, so every user (or sharing group) has
// a table of its own; the lock file lives in the sharing's lock directory,
// so the shared blocks keep their names to themselves in /dev/shm.
struct Place {
    Sharing sharing;
    std::string object;    // "/<name><suffix>", for shm_open
    std::string lockFile;  // "<lock directory>/<name><suffix>.lock"
    std::string culprit;   // what is wrong when the place cannot be had
};

// Whether another user holds the object's usual name.
bool Squatted(const std::string& object, const Sharing& sharing) {
    Fd fd(::shm_open(object.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st {};
    if (!fd.Valid()) return errno == EACCES || errno == ELOOP;
    if (::fstat(fd.Get(), &st) != 0) return false;
    // The sharing's own object with a wrong mode is refused, not avoided.
    return sharing.group ? st.st_gid != static_cast<gid_t>(sharing.id) : st.st_uid != ::geteuid();
}

// The name of a block whose usual name another user took: a fresh name
// nobody else can know, written down in the lock directory (which only
// the sharing can write), so that every process of the sharing uses it.
uint32_t ResolveObject(const std::string& record, Place& place) {
    const auto read = [&] {
        Fd fd(::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        char text[256] = {};
        struct stat st {};
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            CheckOwned(st, place.sharing) != 0)
            return false;
        const ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
        if (n <= 1 || text[0] != '/' || std::string_view(text + 1).find('/') != std::string::npos)
            return false;
        place.object.assign(text, static_cast<size_t>(n));
        return true;
    };
    if (read()) return PLAT_ERROR_SUCCESS;
    if (!Squatted(place.object, place.sharing)) return PLAT_ERROR_SUCCESS;
    uint64_t random = 0;
    Fd source(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!source.Valid() || ::read(source.Get(), &random, sizeof random) != sizeof random)
        return PLAT_ERROR_ACCESS_DENIED;
    char fresh[32];
    std::snprintf(fresh, sizeof fresh, ".%016llx", static_cast<unsigned long long>(random));
    const std::string object = place.object + fresh;
    // Written whole beside the record, then linked: of two processes that
    // both choose, the first one's name stands.
    const std::string temp = record + fresh;
    uint32_t code = 0;
    Fd out = OpenOwned(temp, false, place.sharing, code);
    if (!out.Valid()) return code;
    const bool written =
        ::write(out.Get(), object.data(), object.size()) == static_cast<ssize_t>(object.size());
    const bool linked = written && ::link(temp.c_str(), record.c_str()) == 0;
    ::unlink(temp.c_str());
    if (!linked && (!written || errno != EEXIST)) return CodeFromErrno(errno);
    return read() ? PLAT_ERROR_SUCCESS : PLAT_ERROR_ACCESS_DENIED;
}

uint32_t PlaceOf(const char* given, Place& place) {
    const std::string name = BlockName(given);
    if (name.empty()) return PLAT_ERROR_INVALID_PARAMETER;
    if (const uint32_t code = CurrentSharing(place.sharing); code != 0) return code;
    const std::string owned = name + SharingSuffix(place.sharing);
    place.object = "/" + owned;
    place.culprit = "/dev/shm" + place.object;
    std::string directory;
    if (const uint32_t code = LockDirectory(place.sharing, directory); code != 0) {
        place.culprit = directory;
        return code;
    }
    place.lockFile = directory + "/" + owned + ".lock";
    const uint32_t code = ResolveObject(directory + "/" + owned + ".name", place);
    place.culprit = "/dev/shm" + place.object;
    return code;
}

Fd OpenLockFile(const Place& place, uint32_t& code) {
    return OpenOwned(place.lockFile, false, place.sharing, code);
}

uint32_t TimeoutOr(int error) {
    return error == ETIMEDOUT ? PLAT_ERROR_TIMEOUT : CodeFromErrno(error);
}

// Blocks and mutexes belong to the process that made them: a child made by
// fork shares their open files with its parent, so it must neither move
// their locks nor remove the block.
struct Block {
    pid_t owner = ::getpid();
    Fd fd;
    Fd gate;  // the lock file, kept open so that detaching needs no path
    void* view = nullptr;
    size_t size = 0;
    std::string object;
};

HandleTable<Block>& Blocks() {
    static auto* table = new HandleTable<Block>;
    return *table;
}

// Joins the object (zero-filled when alone) and maps it; the gate is held.
uint32_t Join(Block& block, const Place& place, size_t size) {
    uint32_t code = 0;
    block.fd = OpenOwned(place.object, true, place.sharing, code);
    if (!block.fd.Valid()) return code;
    const int fd = block.fd.Get();
    const uint32_t bound = LockBoundMs();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return CodeFromErrno(errno);
        if (const int error = FlockWithin(fd, LOCK_SH, bound); error != 0) return TimeoutOr(error);
    } else {
        if (const int error = FlockWithin(fd, LOCK_SH, bound); error != 0) return TimeoutOr(error);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return CodeFromErrno(errno);
        if (static_cast<size_t>(st.st_size) < size &&
            ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return CodeFromErrno(errno);
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return CodeFromErrno(errno);
    block.view = view;
    block.size = size;
    block.object = place.object;
    return PLAT_ERROR_SUCCESS;
}

// A machine-wide mutex; one per name in a process, shared by its handles.
struct NamedMutex {
    pid_t process = ::getpid();
    Fd fd;
    std::recursive_timed_mutex threads;  // the threads of this process
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;  // changed by the owner only
};

std::mutex g_mutexNamesLock;
std::map<std::string, std::weak_ptr<NamedMutex>>& MutexNames() {
    static auto* names = new std::map<std::string, std::weak_ptr<NamedMutex>>;
    return *names;
}

HandleTable<NamedMutex>& Mutexes() {
    static auto* table = new HandleTable<NamedMutex>;
    return *table;
}

std::shared_ptr<NamedMutex> MutexOf(uint32_t handle) {
    auto mutex = Mutexes().Get(handle);
    if (!mutex || mutex->process != ::getpid()) {
        Fail(PLAT_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return mutex;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatShmAttach(const char* name, uint32_t size, void** view) {
    if (view != nullptr) *view = nullptr;
    Place place;
    uint32_t code =
        size == 0 || view == nullptr ? PLAT_ERROR_INVALID_PARAMETER : PlaceOf(name, place);
    auto block = std::make_shared<Block>();
    if (code == 0) block->gate = OpenLockFile(place, code);
    if (code == 0) {
        if (const int error = OfdLockWithin(block->gate.Get(), F_WRLCK, kGateByte, LockBoundMs());
            error != 0)
            code = TimeoutOr(error);
    }
    if (code == 0) {
        code = Join(*block, place, size);
        OfdLock(block->gate.Get(), F_UNLCK, kGateByte, false);
    }
    if (code != 0) {
        Fail(code);
        return 0;
    }
    *view = block->view;
    return Blocks().Add(std::move(block));
}

void PlatShmDetach(uint32_t handle) {
    auto block = Blocks().Remove(handle);
    if (!block) {
        Fail(PLAT_ERROR_INVALID_HANDLE);
        return;
    }
    ::munmap(block->view, block->size);
    if (block->owner != ::getpid()) return;
    // Without the gate another process may be joining: the block then stays
    // for the next one out, who finds itself alone.
    const int gate = block->gate.Get();
    if (OfdLockWithin(gate, F_WRLCK, kGateByte, LockBoundMs()) != 0) return;
    if (::flock(block->fd.Get(), LOCK_EX | LOCK_NB) == 0) ::shm_unlink(block->object.c_str());
    block->fd = Fd();
    OfdLock(gate, F_UNLCK, kGateByte, false);
}

uint32_t PlatShmObjectPath(const char* name, char* buffer, uint32_t size) {
    Place place;
    if (const uint32_t code = PlaceOf(name, place); code != 0) {
        const std::string bare = BlockName(name);
        if (!place.culprit.empty()) return CopyCut(place.culprit, buffer, size);
        return CopyCut(bare.empty() ? std::string() : "/dev/shm/" + bare, buffer, size);
    }
    return CopyCut("/dev/shm" + place.object, buffer, size);
}

uint32_t PlatMutexOpen(const char* name) {
    Place place;
    if (const uint32_t code = PlaceOf(name, place); code != 0) {
        Fail(code);
        return 0;
    }
    const std::string& object = place.lockFile;
    std::lock_guard lock(g_mutexNamesLock);
    std::shared_ptr<NamedMutex> mutex = MutexNames()[object].lock();
    if (!mutex || mutex->process != ::getpid()) {
        uint32_t code = 0;
        Fd fd = OpenLockFile(place, code);
        if (!fd.Valid()) {
            Fail(code);
            return 0;
        }
        mutex = std::make_shared<NamedMutex>();
        mutex->fd = std::move(fd);
        MutexNames()[object] = mutex;
    }
    return Mutexes().Add(std::move(mutex));
}

uint32_t PlatMutexLock(uint32_t handle) {
    auto mutex = MutexOf(handle);
    if (!mutex) return PLAT_ERROR_INVALID_HANDLE;
    const uint32_t bound = LockBoundMs();
    if (!mutex->threads.try_lock_for(std::chrono::milliseconds(bound)))
        return Fail(PLAT_ERROR_TIMEOUT);
    if (mutex->depth == 0) {
        if (const int error = OfdLockWithin(mutex->fd.Get(), F_WRLCK, kMutexByte, bound);
            error != 0) {
            mutex->threads.unlock();
            return Fail(TimeoutOr(error));
        }
    }
    ++mutex->depth;
    mutex->owner = std::this_thread::get_id();
    return PLAT_ERROR_SUCCESS;
}

void PlatMutexUnlock(uint32_t handle) {
    auto mutex = MutexOf(handle);
    if (!mutex) return;
    if (mutex->owner != std::this_thread::get_id()) {
        Fail(PLAT_ERROR_NOT_OWNER);
        return;
    }
    if (--mutex->depth == 0) {
        mutex->owner = std::thread::id();
        OfdLock(mutex->fd.Get(), F_UNLCK, kMutexByte, false);
    }
    mutex->threads.unlock();
}

void PlatMutexClose(uint32_t handle) {
    std::lock_guard lock(g_mutexNamesLock);
    if (!Mutexes().Remove(handle)) Fail(PLAT_ERROR_INVALID_HANDLE);
    std::erase_if(MutexNames(), [](const auto& entry) { return entry.second.expired(); });
}

}  // extern "C"
