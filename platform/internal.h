// Helpers shared by the services of the platform layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tez/platform.h"

namespace tez::plat {

// Records `code` as the calling thread's last error and returns it.
uint32_t fail(uint32_t code);

// The original platform's code for an errno value.
uint32_t codeFromErrno(int error);

// Records the code of `error` (an errno value) and returns it.
inline uint32_t failErrno(int error) { return fail(codeFromErrno(error)); }

// Copies `text` into buffer, cut to fit and zero-terminated; returns the
// number of characters written (without the zero).
uint32_t copyCut(std::string_view text, char* buffer, uint32_t size);

// The value of an environment variable, empty when unset.
std::string envValue(const char* name);

// A path as the host names it: the original platform takes both kinds of
// slash as separators.
std::string hostPath(const char* path);

// ASCII comparison without regard to case.
bool equalsNoCase(std::string_view a, std::string_view b);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Open-file-description byte locks: they belong to one open of a file, so
// two opens conflict even inside one process, and they vanish when the
// process dies.  Return 0 or an errno value.
int ofdLock(int fd, short type, int64_t offset, bool wait);
// True when an open other than `fd` holds a lock on that byte.
bool ofdLockedByOther(int fd, int64_t offset);

// A time stamp as local broken-down time.
PlatTime localTimeOf(const struct timespec& when);

// 32-bit handles for objects of one kind; 0 and all bits set are never
// handed out, and a freed handle is not reused soon.
template <class T>
class HandleTable {
public:
    uint32_t add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        do {
            ++next_;
        } while (next_ == 0 || next_ == UINT32_MAX || objects_.contains(next_));
        objects_.emplace(next_, std::move(object));
        return next_;
    }
    std::shared_ptr<T> get(uint32_t handle) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> remove(uint32_t handle) {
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

}  // namespace tez::plat
