// Who owns what the platform makes, and the bound on every lock wait.
//
// Shared blocks and lock files belong to one Unix user: their names carry
// the user id, they are made with mode 0600 in a lock directory of mode
// 0700, and owner and mode are checked whenever they are opened, so another
// user can neither read, change nor lock them.  Sharing between users is
// the explicit choice of a group ($TEZ_SHARE_GROUP): names then carry the
// group id and the objects are 0660 (the directory 2770) with that group.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "internal.h"

namespace tezplat {
namespace {

using Clock = std::chrono::steady_clock;

// Polls a lock attempt until it succeeds, fails for another reason than
// "held", or the bound passes.  A lock is mostly held for a moment: the
// first 200 us it is tried again at once, letting other threads run in
// between; then the pause grows from 50 us to 20 ms.
template <class Attempt>
int RetryWithin(uint32_t boundMs, Attempt attempt) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(boundMs);
    const auto lookUntil = start + std::chrono::microseconds(200);
    Clock::duration pause = std::chrono::microseconds(50);
    for (;;) {
        const int error = attempt();
        if (error != EAGAIN && error != EACCES && error != EWOULDBLOCK) return error;
        const auto now = Clock::now();
        if (now >= deadline) return ETIMEDOUT;
        if (now < lookUntil) {
            std::this_thread::yield();
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min<Clock::duration>(pause * 2, std::chrono::milliseconds(20));
    }
}

// The group named by $TEZ_SHARE_GROUP (a name or a number); false when
// there is none of that name.
bool GroupNamed(const std::string& name, gid_t& gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        gid = found->gr_gid;
        return true;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || number > 0x7FFFFFFFul) return false;
    gid = static_cast<gid_t>(number);
    return true;
}

bool MemberOf(gid_t gid) {
    if (::geteuid() == 0 || ::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Gives an object this process has just made the sharing's group and mode
// (the umask may have taken bits away).
uint32_t Adopt(int fd, const Sharing& sharing, mode_t mode) {
    if (sharing.group && ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(sharing.id)) != 0)
        return CodeFromErrno(errno);
    if (::fchmod(fd, mode) != 0) return CodeFromErrno(errno);
    return PLAT_ERROR_SUCCESS;
}

int OpenObject(const std::string& path, bool shm, int flags, mode_t mode) {
    flags |= O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    return shm ? ::shm_open(path.c_str(), flags, mode) : ::open(path.c_str(), flags, mode);
}

}  // namespace

uint32_t LockBoundMs() {
    // Digits only: a sign, blanks or other text is no bound, and gives the
    // default rather than the longest wait.
    const std::string given = EnvValue("TEZ_LOCK_TIMEOUT");
    if (given.empty() || given.find_first_not_of("0123456789") != std::string::npos)
        return kLockBoundDefaultMs;
    const unsigned long long ms = std::strtoull(given.c_str(), nullptr, 10);
    return static_cast<uint32_t>(std::min<unsigned long long>(ms, 600000));
}

int OfdLockWithin(int fd, short type, int64_t offset, uint32_t boundMs) {
    return RetryWithin(boundMs, [&] { return OfdLock(fd, type, offset, false); });
}

int FlockWithin(int fd, int operation, uint32_t boundMs) {
    return RetryWithin(boundMs, [&] {
        while (::flock(fd, operation | LOCK_NB) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    });
}

uint32_t CurrentSharing(Sharing& out) {
    const std::string group = EnvValue("TEZ_SHARE_GROUP");
    if (group.empty()) {
        out = Sharing{false, static_cast<unsigned>(::geteuid())};
        return PLAT_ERROR_SUCCESS;
    }
    gid_t gid = 0;
    if (!GroupNamed(group, gid)) return PLAT_ERROR_INVALID_PARAMETER;
    if (!MemberOf(gid)) return PLAT_ERROR_ACCESS_DENIED;
    out = Sharing{true, static_cast<unsigned>(gid)};
    return PLAT_ERROR_SUCCESS;
}

std::string SharingSuffix(const Sharing& sharing) {
    return (sharing.group ? ".g" : ".") + std::to_string(sharing.id);
}

uint32_t CheckOwned(const struct stat& st, const Sharing& sharing) {
    if (sharing.group) {
        if (st.st_gid != static_cast<gid_t>(sharing.id) || (st.st_mode & 0007) != 0)
            return PLAT_ERROR_ACCESS_DENIED;
    } else if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        return PLAT_ERROR_ACCESS_DENIED;
    }
    return PLAT_ERROR_SUCCESS;
}

namespace {

// Makes the lock directory at path when missing, and checks it: a folder of
// the sharing that nobody outside it may enter.  0 or a code.
uint32_t OwnedDirectory(const std::string& path, const Sharing& sharing) {
    // A group's folder is sticky: a member cannot remove or replace the
    // lock files another member made.
    const mode_t mode = sharing.group ? 03770 : 0700;
    if (::mkdir(path.c_str(), mode) == 0) {
        if (sharing.group &&
            ::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(sharing.id)) != 0)
            return CodeFromErrno(errno);
        if (::chmod(path.c_str(), mode) != 0) return CodeFromErrno(errno);
    } else if (errno != EEXIST) {
        return CodeFromErrno(errno);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return CodeFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return PLAT_ERROR_DIRECTORY;
    if (const uint32_t code = CheckOwned(st, sharing); code != 0) return code;
    // A group folder made before folders were sticky becomes sticky when
    // its maker meets it.
    if (sharing.group && !(st.st_mode & S_ISVTX) && st.st_uid == ::geteuid())
        ::chmod(path.c_str(), mode);
    return PLAT_ERROR_SUCCESS;
}

// A folder that only the calling user can write: $XDG_RUNTIME_DIR where it
// is set and the user's, else the home folder; "" when neither is.
std::string PrivateFolder() {
    auto own = [](const std::string& path) {
        struct stat st {};
        return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
    };
    if (const std::string runtime = EnvValue("XDG_RUNTIME_DIR"); own(runtime)) return runtime;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && own(found->pw_dir))
        return found->pw_dir;
    return {};
}

}  // namespace

uint32_t LockDirectory(const Sharing& sharing, std::string& out) {
    out = EnvValue("TEZ_LOCK_DIR");
    if (!out.empty()) return OwnedDirectory(out, sharing);
    // One place per user (or group) on the machine, so that all its
    // processes meet the same locks; /tmp only where /dev/shm is missing.
    const char* base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string standard = std::string(base) + "/tez" + SharingSuffix(sharing);
    // Another user may take that name first.  A user's processes then meet
    // in a folder of the user's own, where no one else can make anything;
    // once that folder exists it is the place, whoever holds the other.
    const std::string folder = sharing.group ? std::string() : PrivateFolder();
    const std::string fallback =
        folder.empty() ? folder : folder + "/.tez" + SharingSuffix(sharing);
    struct stat st {};
    if (!fallback.empty() && ::lstat(fallback.c_str(), &st) == 0) {
        out = fallback;
        return OwnedDirectory(out, sharing);
    }
    out = standard;
    const uint32_t code = OwnedDirectory(out, sharing);
    if (code == 0 || fallback.empty() ||
        (code != PLAT_ERROR_ACCESS_DENIED && code != PLAT_ERROR_DIRECTORY))
        return code;
    out = fallback;
    return OwnedDirectory(out, sharing);
}

Fd OpenOwned(const std::string& path, bool shm, const Sharing& sharing, uint32_t& code) {
    const mode_t mode = sharing.group ? 0660 : 0600;
    // The object may vanish between a failed exclusive create and the open
    // (its last holder removed it): then try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Fd fd(OpenObject(path, shm, O_CREAT | O_EXCL, mode));
        if (fd.Valid()) {
            code = Adopt(fd.Get(), sharing, mode);
            if (code != 0) {
                if (shm) ::shm_unlink(path.c_str());
                else ::unlink(path.c_str());
                return Fd();
            }
            return fd;
        }
        if (errno != EEXIST) break;
        fd = Fd(OpenObject(path, shm, 0, 0));
        if (!fd.Valid()) {
            if (errno == ENOENT) continue;
            break;
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) break;
        code = S_ISREG(st.st_mode) ? CheckOwned(st, sharing) : PLAT_ERROR_ACCESS_DENIED;
        return code == 0 ? std::move(fd) : Fd();
    }
    code = CodeFromErrno(errno);
    return Fd();
}

}  // namespace tezplat
