// File handles with the original platform's access and share modes.
//
// Share modes hold across processes through open-file-description byte
// locks on fixed bytes far beyond any real data: every open holds a shared
// lock on the bytes that describe it (open at all, open for reading, open
// for writing, denies reading, denies writing).  A new open checks the
// bytes that conflict with what it wants, under a short exclusive flock of
// the file so that two openers cannot both pass the check.  The locks go
// with the open, so a process that dies frees its files.
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <mntent.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

constexpr int64_t kLockBase = int64_t{1} << 62;
constexpr int64_t kOpenedByte = kLockBase;
constexpr int64_t kReaderByte = kLockBase + 1;
constexpr int64_t kWriterByte = kLockBase + 2;
constexpr int64_t kDenyReadByte = kLockBase + 3;
constexpr int64_t kDenyWriteByte = kLockBase + 4;

// The end of a file taken into a shared mapping (PlatFileAppendMapped):
// writes are copies into the kernel's pages of the file, no system call
// each.  The file is allocated a window at a time beyond `end`; settling
// cuts it back to `end`, which only the process that mapped it does.
struct AppendView {
    char* base = nullptr;  // the window, mapped from file offset `start`
    off_t start = 0;
    size_t length = 0;
    off_t end = 0;       // the file's written length
    uint32_t owner = 0;  // PlatProcessId of the process that mapped it
};

struct File {
    Fd fd;
    uint32_t access = 0;
    bool append = false;  // PLAT_FILE_APPEND: writes whole, at the end
    std::mutex viewLock;  // guards view
    std::unique_ptr<AppendView> view;
    ~File();
};

constexpr size_t kViewWindow = size_t{1} << 20;

size_t PageSize() {
    static const auto kSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return kSize;
}

// Maps a window that holds `need` more bytes at the view's end, allocating
// the file's blocks first so that a full disk fails here, not as a fault
// on a later copy.  0 or an errno value; the old window stays on failure.
int GrowView(int fd, AppendView& view, size_t need) {
    const off_t start = view.end - static_cast<off_t>(static_cast<size_t>(view.end) % PageSize());
    const size_t wanted = static_cast<size_t>(view.end - start) + need;
    const size_t length =
        std::max(kViewWindow, (wanted + PageSize() - 1) / PageSize() * PageSize());
    if (::fallocate(fd, 0, start, static_cast<off_t>(length)) != 0) return errno;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, start);
    if (base == MAP_FAILED) return errno;
    if (view.base != nullptr) ::munmap(view.base, view.length);
    view.base = static_cast<char*>(base);
    view.start = start;
    view.length = length;
    return 0;
}

// A copy into a mapped file faults (SIGBUS) when another program cuts the
// file between the size check and the copy.  The copy runs under a guard
// that turns that fault into a failed copy; any other SIGBUS goes on to
// the handler that was there before.  Initial-exec: every traced record
// sets it, and the signal handler reads it without the lazy look-up of
// the general model.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* volatile g_copyGuard = nullptr;
struct sigaction g_previousBus {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = g_copyGuard) {
        g_copyGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        g_previousBus.sa_sigaction(signal, info, context);
    } else if (g_previousBus.sa_handler != SIG_IGN && g_previousBus.sa_handler != SIG_DFL) {
        g_previousBus.sa_handler(signal);
    } else {
        // The fault happens again on return, now with the default action.
        ::sigaction(SIGBUS, &g_previousBus, nullptr);
    }
}

void GuardCopies() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &OnBusError;
        // Not blocked while handled: the jump out leaves the mask as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBus);
    });
}

// A write is copied head last: its first kHead bytes (zero bytes beyond a
// shorter write) go in one store after the rest, so a process killed
// during the copy leaves them zero, and a reader that finds them set finds
// the whole write.
constexpr size_t kHead = 16;

void CopyHeadLast(char* to, const char* from, size_t n) {
    alignas(16) char head[kHead] = {};
    std::memcpy(head, from, std::min(n, kHead));
    if (n > kHead) std::memcpy(to + kHead, from + kHead, n - kHead);
    std::atomic_signal_fence(std::memory_order_seq_cst);
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_load_si128(reinterpret_cast<__m128i*>(head)));
#else
    std::memcpy(to, head, kHead);
#endif
}

// The copy of a write, reporting a fault instead of dying of it.
bool GuardedCopy(char* to, const void* from, size_t n) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    // The guard stands before the first byte is copied and until the last.
    g_copyGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    CopyHeadLast(to, static_cast<const char*>(from), n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_copyGuard = nullptr;
    return true;
}

// Copies n bytes to the view's end; 0 or an errno value.
int ViewAppend(int fd, AppendView& view, const void* bytes, size_t n) {
    const size_t room =
        view.base == nullptr ? 0 : view.length - static_cast<size_t>(view.end - view.start);
    if (std::max(n, kHead) > room) {
        if (const int error = GrowView(fd, view, std::max(n, kHead)); error != 0) return error;
    }
    if (!GuardedCopy(view.base + (view.end - view.start), bytes, n)) return ESTALE;
    view.end += static_cast<off_t>(n);
    return 0;
}

// Starts a view at the file's end (its current size).  0 or an errno value.
int MapEnd(int fd, std::unique_ptr<AppendView>& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    auto view = std::make_unique<AppendView>();
    view->end = st.st_size;
    view->owner = PlatProcessId();
    if (const int error = GrowView(fd, *view, 0); error != 0) {
        // Nothing of the allocation ahead stays behind.
        if (::ftruncate(fd, view->end) != 0) return errno;
        return error;
    }
    GuardCopies();
    out = std::move(view);
    return 0;
}

// A file cut shorter than the window (log rotation's copy and truncate)
// would fault or lose every later copy: the view is dropped and taken
// again at the file's new end, which is never beyond the written length;
// after a fault (faulted) whatever the size says.  0 or an errno value;
// without a view the writes are plain, at the end.
int FollowCut(int fd, std::unique_ptr<AppendView>& view, bool faulted = false) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!faulted && st.st_size >= view->start + static_cast<off_t>(view->length)) return 0;
    const off_t kept = std::min<off_t>(st.st_size, view->end);
    if (view->base != nullptr) ::munmap(view->base, view->length);
    view.reset();
    // What is left of the room taken ahead goes with the old window.
    if (::ftruncate(fd, kept) != 0 || ::lseek(fd, 0, SEEK_END) < 0) return errno;
    return MapEnd(fd, view);
}

// Ends the view: the mapping goes, and in the process that made it the file
// is cut to its written length with the file pointer at the end.
int SettleView(int fd, std::unique_ptr<AppendView>& view) {
    if (!view) return 0;
    int error = 0;
    if (view->base != nullptr) ::munmap(view->base, view->length);
    struct stat st {};
    // A file cut shorter by another program keeps its new length.
    if (view->owner == PlatProcessId() && ::fstat(fd, &st) == 0 && st.st_size >= view->end) {
        if (::ftruncate(fd, view->end) != 0 || ::lseek(fd, view->end, SEEK_SET) < 0) error = errno;
    }
    view.reset();
    return error;
}

File::~File() { SettleView(fd.Get(), view); }

HandleTable<File>& Files() {
    static auto* table = new HandleTable<File>;
    return *table;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The code for a failed look-up of `path`: a missing file in an existing
// directory is "file not found", anything above it missing is "path not found".
uint32_t LookupError(int error, const std::string& path) {
    if (error == ENOENT)
        return IsDirectory(ParentOf(path)) ? PLAT_ERROR_FILE_NOT_FOUND : PLAT_ERROR_PATH_NOT_FOUND;
    return CodeFromErrno(error);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(cwd.find('\0'));
    return cwd + "/" + path;
}

// The short exclusive flock of a share check.  Anyone who may open the
// file can take that flock, so the wait for it is bounded as well.
class FlockGuard {
public:
    explicit FlockGuard(int fd) : fd_(fd), error_(FlockWithin(fd, LOCK_EX, LockBoundMs())) {}
    ~FlockGuard() {
        if (error_ == 0) ::flock(fd_, LOCK_UN);
    }
    FlockGuard(const FlockGuard&) = delete;
    FlockGuard& operator=(const FlockGuard&) = delete;
    int Error() const { return error_; }

private:
    int fd_;
    int error_;
};

// Takes the share-mode locks of one open, or reports the sharing violation.
uint32_t ClaimShare(int fd, uint32_t access, uint32_t share) {
    const bool reads = access & PLAT_GENERIC_READ;
    const bool writes = access & PLAT_GENERIC_WRITE;
    const bool deniesRead = !(share & PLAT_FILE_SHARE_READ);
    const bool deniesWrite = !(share & PLAT_FILE_SHARE_WRITE);
    FlockGuard guard(fd);
    if (guard.Error() != 0) return CodeFromErrno(guard.Error());
    if ((reads && OfdLockedByOther(fd, kDenyReadByte)) ||
        (writes && OfdLockedByOther(fd, kDenyWriteByte)) ||
        (deniesRead && OfdLockedByOther(fd, kReaderByte)) ||
        (deniesWrite && OfdLockedByOther(fd, kWriterByte)))
        return PLAT_ERROR_SHARING_VIOLATION;
    // A descriptor open for writing only cannot hold shared locks; such an
    // open (of a file it may not read) is checked but not seen by others.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return PLAT_ERROR_SUCCESS;
    const std::pair<bool, int64_t> held[] = {{true, kOpenedByte},
                                             {reads, kReaderByte},
                                             {writes, kWriterByte},
                                             {deniesRead, kDenyReadByte},
                                             {deniesWrite, kDenyWriteByte}};
    for (const auto& [wanted, byte] : held) {
        if (wanted) {
            if (const int error = OfdLock(fd, F_RDLCK, byte, false); error != 0)
                return CodeFromErrno(error);
        }
    }
    return PLAT_ERROR_SUCCESS;
}

// What an open may reach: a regular file; for writing, one of the caller's
// own that no other user may write (a file planted in a shared folder would
// otherwise receive what the caller writes).  The caller's own group may
// write where it is the caller's group.
uint32_t CheckOpened(const struct stat& st, uint32_t access, bool created) {
    if (!S_ISREG(st.st_mode)) return PLAT_ERROR_ACCESS_DENIED;
    if (!(access & PLAT_GENERIC_WRITE) || created) return PLAT_ERROR_SUCCESS;
    if (st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) ||
        ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))
        return PLAT_ERROR_ACCESS_DENIED;
    return PLAT_ERROR_SUCCESS;
}

// Opens the descriptor for a disposition; `created` tells whether this open
// made the file.  Share-mode locks need a readable descriptor, so a writer
// opens for reading as well when it may.
int OpenFor(const std::string& path, uint32_t access, uint32_t disposition, uint32_t flags,
            bool& created) {
    const bool writes = access & PLAT_GENERIC_WRITE;
    const bool reads = (access & PLAT_GENERIC_READ) || !writes;
    const mode_t mode = (flags & PLAT_FILE_OWNER_ONLY) ? 0600 : 0666;
    // Never waits for a FIFO's other end; a writer never follows a link
    // that somebody else may have planted.
    int common = O_CLOEXEC | O_NONBLOCK;
    if (writes) common |= O_NOFOLLOW;
    if (flags & PLAT_FILE_APPEND) common |= O_APPEND;
    auto attempt = [&](int extra) {
        extra |= common;
        int fd = ::open(path.c_str(), (writes ? O_RDWR : O_RDONLY) | extra, mode);
        if (fd < 0 && errno == EACCES && writes && !reads)
            fd = ::open(path.c_str(), O_WRONLY | extra, mode);
        return fd;
    };
    created = false;
    switch (disposition) {
    case PLAT_CREATE_NEW: created = true; return attempt(O_CREAT | O_EXCL);
    case PLAT_OPEN_EXISTING:
    case PLAT_TRUNCATE_EXISTING: return attempt(0);
    default:  // PLAT_CREATE_ALWAYS, PLAT_OPEN_ALWAYS
        for (;;) {
            int fd = attempt(0);
            if (fd >= 0 || errno != ENOENT) return fd;
            fd = attempt(O_CREAT | O_EXCL);
            if (fd >= 0 || errno != EEXIST) {
                created = fd >= 0;
                return fd;
            }
        }
    }
}

// The open behind PlatFileOpen; returns 0 and the file, or an error code.
uint32_t OpenFile(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags, std::shared_ptr<File>& file) {
    if (disposition < PLAT_CREATE_NEW || disposition > PLAT_TRUNCATE_EXISTING ||
        (disposition == PLAT_TRUNCATE_EXISTING && !(access & PLAT_GENERIC_WRITE)))
        return PLAT_ERROR_INVALID_PARAMETER;
    if (path.empty()) return PLAT_ERROR_PATH_NOT_FOUND;
    bool created = false;
    Fd fd(OpenFor(path, access, disposition, flags, created));
    if (!fd.Valid()) {
        // A writer's path that ends in a symbolic link, or a FIFO nobody reads.
        if (errno == ELOOP || errno == ENXIO) return PLAT_ERROR_ACCESS_DENIED;
        return LookupError(errno, path);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return CodeFromErrno(errno);
    if (const uint32_t code = CheckOpened(st, access, created); code != 0) return code;
    if (::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return CodeFromErrno(errno);
    if (const uint32_t code = ClaimShare(fd.Get(), access, share); code != 0) return code;
    const bool truncates =
        disposition == PLAT_CREATE_ALWAYS || disposition == PLAT_TRUNCATE_EXISTING;
    if (truncates && !created && ::ftruncate(fd.Get(), 0) != 0) return CodeFromErrno(errno);
    file = std::make_shared<File>();
    file->fd = std::move(fd);
    file->access = access;
    file->append = (flags & PLAT_FILE_APPEND) != 0;
    return PLAT_ERROR_SUCCESS;
}

// Returns a viewed file to plain reads, writes and seeks.
int Unview(File& file) {
    std::lock_guard lock(file.viewLock);
    return SettleView(file.fd.Get(), file.view);
}

// Whether this process ever mapped a file's end (the exit pass below then
// has something to do; otherwise it must not make the handle table).
std::atomic<bool> g_viewsMade{false};

// A program that ends without closing its mapped files leaves them trimmed.
__attribute__((destructor)) void SettleViewsAtExit() {
    if (!g_viewsMade.load()) return;
    Files().ForEach([](File& file) { Unview(file); });
}

// Writes all n bytes, retrying short writes.  An appending file gets the
// bytes whole or not at all: a write that fails part-way is taken back.
uint32_t WritePlain(File& file, const void* buffer, uint32_t n, uint32_t* done) {
    const int fd = file.fd.Get();
    struct stat before {};
    if (file.append && ::fstat(fd, &before) != 0) return FailErrno(errno);
    uint32_t total = 0;
    while (total < n) {
        const ssize_t put = ::write(fd, static_cast<const char*>(buffer) + total, n - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (file.append && total > 0 && ::ftruncate(fd, before.st_size) == 0) total = 0;
            if (done != nullptr) *done = total;
            return FailErrno(error);
        }
        total += static_cast<uint32_t>(put);
        if (done != nullptr) *done = total;
    }
    return PLAT_ERROR_SUCCESS;
}

// The file a thread looked up last (see FileOf).
struct LastFile {
    uint32_t handle = 0;
    std::weak_ptr<File> file;
};
__attribute__((tls_model("initial-exec"))) thread_local LastFile g_lastFile;

std::shared_ptr<File> FileOf(uint32_t handle) {
    // A thread mostly uses one file after another (a trace writes record
    // after record): the last one it looked up is found again without the
    // table's lock.  The cache holds no reference, so a closed file ends as
    // before; once it has ended the table is asked.
    LastFile& last = g_lastFile;
    if (last.handle == handle) {
        if (auto file = last.file.lock()) return file;
    }
    auto file = Files().Get(handle);
    if (!file) {
        Fail(PLAT_ERROR_INVALID_HANDLE);
        return file;
    }
    last.handle = handle;
    last.file = file;
    return file;
}

PlatTime LocalTime(const struct statx_timestamp& t) {
    struct timespec when {};
    when.tv_sec = static_cast<time_t>(t.tv_sec);
    when.tv_nsec = static_cast<long>(t.tv_nsec);
    return LocalTimeOf(when);
}

uint32_t CopyBytes(int from, int to) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, chunk.data(), chunk.size());
        if (n == 0) return PLAT_ERROR_SUCCESS;
        if (n < 0) {
            if (errno == EINTR) continue;
            return CodeFromErrno(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return CodeFromErrno(errno);
            }
            done += w;
        }
    }
}

// Copies an open source into a new file beside dst and puts it in dst's
// place (a running program that has the old dst mapped keeps its copy).
uint32_t CopyInto(int source, const std::string& dst, bool failIfExists) {
    struct stat st {};
    if (::fstat(source, &st) != 0) return CodeFromErrno(errno);
    std::string temp = dst + ".tezcopy-XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid()) return LookupError(errno, dst);
    uint32_t code = CopyBytes(source, out.Get());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (code == 0 &&
        (::fchmod(out.Get(), st.st_mode & 07777) != 0 || ::futimens(out.Get(), times) != 0))
        code = CodeFromErrno(errno);
    if (code == 0) {
        const int moved =
            failIfExists ? ::link(temp.c_str(), dst.c_str()) : ::rename(temp.c_str(), dst.c_str());
        if (moved != 0) code = CodeFromErrno(errno);
    }
    if (code != 0 || failIfExists) ::unlink(temp.c_str());
    return code;
}

uint32_t ListDirectory(const std::string& path, PlatDirCallback callback, void* context) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return errno == ENOTDIR ? PLAT_ERROR_DIRECTORY : LookupError(errno, path + "/.");
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            directory = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(name, directory);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, directory] : entries) {
        if (callback(context, name.c_str(), directory ? 1 : 0) != 0) break;
    }
    return PLAT_ERROR_SUCCESS;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatFileOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
    if (path == nullptr) {
        Fail(PLAT_ERROR_INVALID_PARAMETER);
        return PLAT_INVALID_FILE;
    }
    std::shared_ptr<File> file;
    if (const uint32_t code = OpenFile(HostPath(path), access, share, disposition, flags, file);
        code != 0) {
        Fail(code);
        return PLAT_INVALID_FILE;
    }
    return Files().Add(std::move(file));
}

uint32_t PlatFileStandardOutput(void) {
    Fd fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) {
        FailErrno(errno);
        return PLAT_INVALID_FILE;
    }
    auto file = std::make_shared<File>();
    file->fd = std::move(fd);
    file->access = PLAT_GENERIC_WRITE;
    return Files().Add(std::move(file));
}

uint32_t PlatFileRead(uint32_t handle, void* buffer, uint32_t n, uint32_t* done) {
    if (done != nullptr) *done = 0;
    auto file = FileOf(handle);
    if (!file) return PLAT_ERROR_INVALID_HANDLE;
    if (!(file->access & PLAT_GENERIC_READ)) return Fail(PLAT_ERROR_ACCESS_DENIED);
    if (const int error = Unview(*file); error != 0) return FailErrno(error);
    uint32_t total = 0;
    while (total < n) {
        const ssize_t got = ::read(file->fd.Get(), static_cast<char*>(buffer) + total, n - total);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return FailErrno(errno);
        }
        total += static_cast<uint32_t>(got);
        if (done != nullptr) *done = total;
    }
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatFileWrite(uint32_t handle, const void* buffer, uint32_t n, uint32_t* done) {
    if (done != nullptr) *done = 0;
    auto file = FileOf(handle);
    if (!file) return PLAT_ERROR_INVALID_HANDLE;
    if (!(file->access & PLAT_GENERIC_WRITE)) return Fail(PLAT_ERROR_ACCESS_DENIED);
    const int fd = file->fd.Get();
    if (std::lock_guard lock(file->viewLock); file->view) {
        // A forked child must not write over its parent's pages.
        if (file->view->owner != PlatProcessId()) return Fail(PLAT_ERROR_ACCESS_DENIED);
        // No system call per write: a file cut under the view faults the
        // copy, which the guard turns into ESTALE.
        const int error = ViewAppend(fd, *file->view, buffer, n);
        if (error == 0) {
            if (done != nullptr) *done = n;
            return PLAT_ERROR_SUCCESS;
        }
        if (error != ESTALE) return FailErrno(error);
        // Nothing is written; the caller may write what a new file needs
        // first, at the new end.
        if (const int cut = FollowCut(fd, file->view, true); cut != 0) return FailErrno(cut);
        return Fail(PLAT_ERROR_HANDLE_EOF);
    }
    return WritePlain(*file, buffer, n, done);
}

std::atomic<uint32_t> g_flushCount{0};

uint32_t PlatFileFlush(uint32_t handle) {
    auto file = FileOf(handle);
    if (!file) return PLAT_ERROR_INVALID_HANDLE;
    if (!(file->access & PLAT_GENERIC_WRITE)) return Fail(PLAT_ERROR_ACCESS_DENIED);
    if (std::lock_guard lock(file->viewLock); file->view) {
        // A cut that left the written part standing faults no copy: it is
        // seen here, at the latest.
        if (file->view->owner == PlatProcessId()) {
            if (const int error = FollowCut(file->fd.Get(), file->view); error != 0)
                return FailErrno(error);
        }
        const AppendView* view = file->view.get();
        if (view != nullptr && view->base != nullptr &&
            ::msync(view->base, view->length, MS_SYNC) != 0)
            return FailErrno(errno);
    }
    if (::fdatasync(file->fd.Get()) != 0) return FailErrno(errno);
    g_flushCount.fetch_add(1, std::memory_order_relaxed);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatTestFlushCount(void) { return g_flushCount.load(std::memory_order_relaxed); }

uint32_t PlatFileSeek(uint32_t handle, int32_t offset, uint32_t origin) {
    auto file = FileOf(handle);
    if (!file) return UINT32_MAX;
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > PLAT_FILE_END) {
        Fail(PLAT_ERROR_INVALID_PARAMETER);
        return UINT32_MAX;
    }
    if (const int error = Unview(*file); error != 0) {
        FailErrno(error);
        return UINT32_MAX;
    }
    const off_t at = ::lseek(file->fd.Get(), offset, whence[origin]);
    if (at < 0) {
        Fail(errno == EINVAL ? PLAT_ERROR_NEGATIVE_SEEK : CodeFromErrno(errno));
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(at);
}

uint32_t PlatFileSetEnd(uint32_t handle) {
    auto file = FileOf(handle);
    if (!file) return PLAT_ERROR_INVALID_HANDLE;
    if (!(file->access & PLAT_GENERIC_WRITE)) return Fail(PLAT_ERROR_ACCESS_DENIED);
    if (const int error = Unview(*file); error != 0) return FailErrno(error);
    const off_t at = ::lseek(file->fd.Get(), 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(file->fd.Get(), at) != 0) return FailErrno(errno);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatFileSize(uint32_t handle) {
    auto file = FileOf(handle);
    if (!file) return UINT32_MAX;
    if (std::lock_guard lock(file->viewLock); file->view) {
        return static_cast<uint32_t>(file->view->end);
    }
    struct stat st {};
    if (::fstat(file->fd.Get(), &st) != 0) {
        FailErrno(errno);
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(st.st_size);
}

uint32_t PlatFileAppendMapped(uint32_t handle) {
    auto file = FileOf(handle);
    if (!file) return PLAT_ERROR_INVALID_HANDLE;
    if ((file->access & (PLAT_GENERIC_READ | PLAT_GENERIC_WRITE)) !=
        (PLAT_GENERIC_READ | PLAT_GENERIC_WRITE))
        return Fail(PLAT_ERROR_ACCESS_DENIED);
    std::lock_guard lock(file->viewLock);
    if (file->view) return PLAT_ERROR_SUCCESS;
    struct stat st {};
    if (::fstat(file->fd.Get(), &st) != 0) return FailErrno(errno);
    if (!S_ISREG(st.st_mode)) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    // The first window is taken now: a file system that cannot allocate
    // ahead keeps its plain writes.
    if (const int error = MapEnd(file->fd.Get(), file->view); error != 0) return FailErrno(error);
    g_viewsMade.store(true);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatFileClose(uint32_t handle) {
    return Files().Remove(handle) ? PLAT_ERROR_SUCCESS : Fail(PLAT_ERROR_INVALID_HANDLE);
}

uint32_t PlatFileStat(const char* path, PlatFileInfo* info) {
    if (path == nullptr || info == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string p = HostPath(path);
    struct statx st {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return Fail(LookupError(errno, p));
    *info = PlatFileInfo{};
    info->size = static_cast<uint32_t>(st.stx_size);
    // The birth time where the file system keeps one, else the status change.
    info->creation = LocalTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
    info->lastWrite = LocalTime(st.stx_mtime);
    info->isDirectory = S_ISDIR(st.stx_mode) ? 1u : 0u;
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatFileCopy(const char* src, const char* dst, int failIfExists) {
    if (src == nullptr || dst == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string from = HostPath(src);
    const std::string to = HostPath(dst);
    std::shared_ptr<File> source;
    uint32_t code =
        OpenFile(from, PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0, source);
    if (code != 0) return Fail(code);
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        if (failIfExists) return Fail(PLAT_ERROR_FILE_EXISTS);
        // The target must be free for exclusive writing, as when it is overwritten in place.
        std::shared_ptr<File> target;
        code = OpenFile(to, PLAT_GENERIC_WRITE, 0, PLAT_OPEN_EXISTING, 0, target);
        if (code != 0) return Fail(code);
    }
    code = CopyInto(source->fd.Get(), to, failIfExists != 0);
    return code == 0 ? code : Fail(code);
}

uint32_t PlatFileDelete(const char* path) {
    if (path == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string p = HostPath(path);
    if (IsDirectory(p)) return Fail(PLAT_ERROR_ACCESS_DENIED);
    // An open file cannot be deleted (no opener grants that share).
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.Valid()) {
        FlockGuard guard(fd.Get());
        if (OfdLockedByOther(fd.Get(), kOpenedByte)) return Fail(PLAT_ERROR_SHARING_VIOLATION);
        if (::unlink(p.c_str()) != 0) return Fail(LookupError(errno, p));
        return PLAT_ERROR_SUCCESS;
    }
    if (::unlink(p.c_str()) != 0) return Fail(LookupError(errno, p));
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatListDirectory(const char* path, PlatDirCallback callback, void* context) {
    if (path == nullptr || callback == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const uint32_t code = ListDirectory(HostPath(path), callback, context);
    return code == 0 ? code : Fail(code);
}

uint32_t PlatListMounts(PlatDirCallback callback, void* context) {
    if (callback == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (table == nullptr) return FailErrno(errno);
    std::vector<std::string> points;
    struct mntent entry {};
    char text[4096];
    while (::getmntent_r(table, &entry, text, sizeof text) != nullptr)
        points.emplace_back(entry.mnt_dir);
    ::endmntent(table);
    for (const auto& point : points) {
        if (callback(context, point.c_str(), 1) != 0) break;
    }
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatDirectoryReadable(const char* path) {
    if (path == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string p = HostPath(path);
    DIR* dir = ::opendir(p.c_str());
    if (dir == nullptr)
        return Fail(errno == ENOTDIR ? PLAT_ERROR_DIRECTORY : LookupError(errno, p + "/."));
    ::closedir(dir);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatSearchPath(const char* fileName, char* buffer, uint32_t size) {
    if (fileName == nullptr || *fileName == '\0') return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const std::string name = HostPath(fileName);
    std::vector<std::string> candidates;
    if (name.find('/') != std::string::npos) {
        candidates.push_back(name);
    } else {
        const std::string path = EnvValue("PATH");
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            if (end > start) candidates.push_back(path.substr(start, end - start) + "/" + name);
            start = end + 1;
        }
    }
    for (const auto& candidate : candidates) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::string full = Absolute(candidate);
        if (buffer == nullptr || full.size() >= size) {
            CopyCut({}, buffer, size);
            return Fail(PLAT_ERROR_INSUFFICIENT_BUFFER);
        }
        CopyCut(full, buffer, size);
        return PLAT_ERROR_SUCCESS;
    }
    CopyCut({}, buffer, size);
    return Fail(PLAT_ERROR_FILE_NOT_FOUND);
}

uint32_t PlatGetEnv(const char* name, char* buffer, uint32_t size) {
    if (name == nullptr) return Fail(PLAT_ERROR_INVALID_PARAMETER);
    const char* value = std::getenv(name);
    if (value == nullptr) {
        CopyCut({}, buffer, size);
        // The original's "environment variable not found".
        return Fail(PLAT_ERROR_FILE_NOT_FOUND);
    }
    CopyCut(value, buffer, size);
    return PLAT_ERROR_SUCCESS;
}

uint32_t PlatGetCurrentDirectory(char* buffer, uint32_t size) {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return FailErrno(errno);
    cwd.resize(cwd.find('\0'));
    CopyCut(cwd, buffer, size);
    return PLAT_ERROR_SUCCESS;
}

}  // extern "C"
