// Helpers shared by the services of the platform layer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tez/platform.h"

namespace tezplat {

// Records `code` as the calling thread's last error and returns it.
uint32_t Fail(uint32_t code);

// The original platform's code for an errno value.
uint32_t CodeFromErrno(int error);

// Records the code of `error` (an errno value) and returns it.
inline uint32_t FailErrno(int error) { return Fail(CodeFromErrno(error)); }

// Copies `text` into buffer, cut to fit and zero-terminated; returns the
// number of characters written (without the zero).
uint32_t CopyCut(std::string_view text, char* buffer, uint32_t size);

// The value of an environment variable, empty when unset.
std::string EnvValue(const char* name);

// A path as the host names it: the original platform takes both kinds of
// slash as separators.
std::string HostPath(const char* path);

// ASCII comparison without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

// Open-file-description byte locks: they belong to one open of a file, so
// two opens conflict even inside one process, and they vanish when the
// process dies.  Return 0 or an errno value.
int OfdLock(int fd, short type, int64_t offset, bool wait);
// True when an open other than `fd` holds a lock on that byte.
bool OfdLockedByOther(int fd, int64_t offset);

// No wait for a lock is unbounded: a waiter gives up after the lock bound
// ($TEZ_LOCK_TIMEOUT milliseconds, default lockBoundDefaultMs), so a
// stopped or hung holder cannot freeze the others.
inline constexpr uint32_t kLockBoundDefaultMs = 5000;
uint32_t LockBoundMs();
// An ofdLock that waits at most boundMs; ETIMEDOUT at the bound.
int OfdLockWithin(int fd, short type, int64_t offset, uint32_t boundMs);
// flock(2) with the same bound; 0 or an errno value (ETIMEDOUT).
int FlockWithin(int fd, int operation, uint32_t boundMs);

// Who may use the objects the platform makes (shared blocks, lock files):
// the calling user alone, or, when $TEZ_SHARE_GROUP names a Unix group the
// caller belongs to, every member of that group.
struct Sharing {
    bool group = false;
    unsigned id = 0;  // the user id, or the group id when shared
};
// The sharing in force; 0, or an error code (unknown group, not a member).
uint32_t CurrentSharing(Sharing& out);
// What names made for the sharing end with: ".<uid>" or ".g<gid>".
std::string SharingSuffix(const Sharing& sharing);
// The directory of the platform's lock files for the sharing ($TEZ_LOCK_DIR
// when set), made when missing and checked as checkOwned says.  0 or a code.
uint32_t LockDirectory(const Sharing& sharing, std::string& out);
// Opens (creating when missing) a file or, with shm, a shared memory object
// for reading and writing, never through a symbolic link, with the mode of
// the sharing (0600 or 0660 with the group), and checks it as checkOwned
// says.  An invalid Fd on failure; `code` tells why.
Fd OpenOwned(const std::string& path, bool shm, const Sharing& sharing, uint32_t& code);
// 0 when an object belongs to the sharing: owned by the user (or of the
// group), and nobody outside may read or write it; else 5.
uint32_t CheckOwned(const struct stat& st, const Sharing& sharing);

// A time stamp as local broken-down time.
PlatTime LocalTimeOf(const struct timespec& when);

// 32-bit handles for objects of one kind; 0 and all bits set are never
// handed out, and a freed handle is not reused soon.
template <class T>
class HandleTable {
public:
    uint32_t Add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        do {
            ++next_;
        } while (next_ == 0 || next_ == UINT32_MAX || objects_.contains(next_));
        objects_.emplace(next_, std::move(object));
        return next_;
    }
    std::shared_ptr<T> Get(uint32_t handle) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Calls f(object) for every object, under the table's lock.
    template <class F>
    void ForEach(F f) const {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, object] : objects_) f(*object);
    }
    std::shared_ptr<T> Remove(uint32_t handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, std::shared_ptr<T>> objects_;
    uint32_t next_ = 0;
};

}  // namespace tezplat
