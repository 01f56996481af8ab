// Small helpers shared by the services.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace tezplat {

// Copies and compares text, owns file descriptors and locks single bytes of files. Fd passes its
// descriptor on through Release, so one object closes it. OfdLock and OfdLockedByOther both build
// their request with ByteLock; the first changes a lock, the second only asks.
uint32_t CopyCut(std::string_view text, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // One byte stays free for the zero: "abcdef" with size 4 stores "abc" and returns 3.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    if (n > 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string HostPath(const char* path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

struct flock ByteLock(short type, int64_t offset) {
    // Zeroing matters for l_pid, which the F_OFD commands require to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return lock;
}

}  // namespace

int OfdLock(int fd, short type, int64_t offset, bool wait) {
    struct flock lock = ByteLock(type, offset);
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        // Signals restart the call; without wait, a held byte gives EAGAIN, on which OfdLockWithin
        // retries.
        if (errno != EINTR) return errno;
    }
    return 0;
}

bool OfdLockedByOther(int fd, int64_t offset) {
    // A write-lock probe conflicts with read and write locks alike. A failed query counts as not
    // locked.
    struct flock lock = ByteLock(F_WRLCK, offset);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace tezplat
