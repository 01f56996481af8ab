// Process and socket calls of the simulator (see sysio.h): the only place
// where tezsim's host sessions, its listener and tezhost talk to the OS for
// them.
#include "sysio.h"

#include "poll_briefly.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

// Wraps the operating system's processes, pipes, sockets and private files, and reports failures
// through return values and error strings. Pipes from Spawn and sockets from ConnectTcp and
// ConnectChildSocket are non-blocking, so WriteAll sees EAGAIN on a full buffer and can wait
// against a deadline. Spawn fills a Child that Running polls and Stop ends, and both reset its pid
// once the process is reaped. ListenTcp and ListenUnix open listeners for AcceptClient. Unix
// socket paths are checked for type, owner and mode before they are replaced or connected to.
extern char** environ;

namespace tezsim::sysio {
namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, because poll() takes a negative timeout as no limit at all.
int MsLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// With poll() an error or hang-up counts as an event too, so true does not promise success; the
// caller learns the outcome from its next call on the descriptor.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return PollBriefly(&p, 1, timeoutMs) > 0;
}

// F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// Does at most one successful read per call and appends it to `out`, which keeps what it already
// held. Closed stands for end of file, a negative descriptor and read errors alike.
ReadResult ReadSome(int fd, std::string& out, int timeoutMs, size_t max) {
    if (fd < 0) return ReadResult::Closed;
    pollfd p{fd, POLLIN, 0};
    const int n = PollBriefly(&p, 1, timeoutMs);
    if (n < 0) return ReadResult::Closed;
    if (n == 0) return ReadResult::Timeout;
    char buffer[16384];
    // With max 100 at most 100 bytes are read, with max 100000 at most 16384; the rest waits for
    // the next call. A max of 0 would read 0 bytes, which counts as Closed below.
    const size_t want = max < sizeof buffer ? max : sizeof buffer;
    ssize_t got;
    do got = ::read(fd, buffer, want);
    while (got < 0 && errno == EINTR);
    // Data that was announced can be gone by the time of the read; that is no end of the stream,
    // so the caller may try again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Timeout;
    if (got <= 0) return ReadResult::Closed;
    out.append(buffer, static_cast<size_t>(got));
    return ReadResult::Data;
}

// Writes first and polls only when the descriptor would block. After false, a leading part of the
// data may already have been sent, so repeating the whole string could duplicate it.
bool WriteAll(int fd, const std::string& data, int timeoutMs) {
    if (fd < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline covers the whole string, not each wait: of 1000 ms with 700 used up,
            // this wait gets 300.
            if (!WaitFor(fd, POLLOUT, MsLeft(deadline))) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool WaitReadable(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> polled;
    for (const int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
    // Without descriptors the full timeout is slept, so a caller that loops on this keeps its pace
    // instead of spinning.
    if (polled.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    return PollBriefly(polled.data(), polled.size(), timeoutMs) > 0;
}

void CloseFd(int fd) {
    if (fd >= 0) ::close(fd);
}

std::string FindProgram(const std::string& name) {
    // As in a shell, a name with a slash is taken as a path and PATH is not searched.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" (size 5) the pieces end at 2 and 5; start then becomes 6 and the loop stops. The
    // <= also lets a start equal to the size through, which is the empty piece after a trailing
    // colon.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            struct stat st {};
            // Folders usually carry the execute bit as well, so access() alone would accept a
            // folder of that name.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

// On failure the returned Child is left as constructed and `error` says why. On success the caller
// owns the pid and both pipe ends and gives them back through Stop.
Child Spawn(const std::vector<std::string>& argv, std::string& error, bool keepStderr) {
    Child child;
    if (argv.empty()) {
        error = "no program";
        return child;
    }
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        error = argv[0] + ": not found";
        return child;
    }
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the parent's ends out of this child and later ones. A child that
    // inherited the write end of its own input would never see end of file there.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return child;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on 0 and 1 do not carry close-on-exec, so they alone of the pipe ends
    // survive into the program.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (!keepStderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited through exec. With an empty mask and default
    // actions the child can be ended by Stop's SIGTERM, and IgnoreBrokenPipes in the parent does
    // not reach it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which outlive the spawn; the array must end
    // with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The mask is the process's: set only around the spawn, one spawn at a time.
    static std::mutex maskLock;
    int rc;
    {
        std::lock_guard lock(maskLock);
        // Files and sockets the child creates get no group or other rights unless it changes them
        // itself; ConnectChildSocket accepts only such a socket.
        const mode_t mask = ::umask(077);
        rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
        ::umask(mask);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the child's ends are closed next, whether or not the spawn worked:
    // while the parent held the write end of the output pipe, reading it would never reach end of
    // file.
    posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error = program + ": " + std::strerror(rc);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return child;
    }
    // Only the parent's ends change. The two ends of a pipe have separate status flags, so the
    // child still has ordinary blocking input and output.
    SetNonBlocking(toChild[1]);
    SetNonBlocking(fromChild[0]);
    child.pid = pid;
    child.in = toChild[1];
    child.out = fromChild[0];
    return child;
}

// Also reaps the child once it has ended. The pid is then forgotten, since the system may give the
// number to another process that must not be signalled.
bool Running(Child& child) {
    if (child.pid <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == 0) return true;
    child.pid = -1;  // ended (or not ours any more)
    return false;
}

// Closing the pipes first gives a child that reads its input an end of file; SIGTERM follows, and
// SIGKILL after graceMs. A second call finds -1 everywhere and does nothing.
void Stop(Child& child, int graceMs) {
    CloseFd(child.in);
    CloseFd(child.out);
    child.in = child.out = -1;
    if (child.pid <= 0) return;
    ::kill(child.pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    while (Running(child) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A pid still set means the child outlasted the grace time. SIGKILL cannot be caught, so the
    // wait after it may block.
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
}

int ListenTcp(const std::string& where, int& boundPort, std::string& error) {
    std::string address = "127.0.0.1";
    std::string port = where;
    const size_t colon = where.rfind(':');
    if (colon != std::string::npos) {
        address = where.substr(0, colon);
        port = where.substr(colon + 1);
    }
    if (!address.empty() && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), port.c_str(), &hints,
                               &found);
        rc != 0) {
        error = where + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // The first address that binds and listens wins. `error` may hold the text of an earlier
    // address even then, so success is judged by the descriptor.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
            error = where + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    // Port 0 makes the kernel choose one, so the real number is read back from the socket.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

void RefuseClient(int fd, const char* why) {
    std::fprintf(stderr, "%s: refused a client: %s\n", program_invocation_short_name, why);
    CloseFd(fd);
}

// The caller owns the returned descriptor. A timeout, a refused client and a failed accept all
// give -1, so -1 does not mean that the listener is broken.
int AcceptClient(int listener, int timeoutMs) {
    // One descriptor held back for the moment the table is full: closed, it
    // takes the client that would not fit, which is then closed too.
    static int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!WaitFor(listener, POLLIN, timeoutMs)) return -1;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A client that is not accepted stays in the queue and keeps the listener readable, so just
    // returning would make the caller's loop spin.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        if (reserve >= 0) {
            ::close(reserve);
            const int refused = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) RefuseClient(refused, "too many open files");
            reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        // Without a reserve the client waits; a pause instead of a spin.
        if (reserve < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return -1;
    }
    if (fd < 0) {
        // ECONNABORTED and the like: gone at once; others may last.
        if (errno != ECONNABORTED && errno != EINTR && errno != EAGAIN)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return -1;
    }
    // Sends small messages at once instead of holding them back to be merged.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly off TCP
    return fd;
}

namespace {

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The socket's folder: made when missing, then checked to be a folder of
// this user that no one else (outside the sharing group) may enter.
bool PrivateFolder(const std::string& folder, bool group, gid_t gid, std::string& error) {
    // Group and mode are set only on a folder made by this call; an existing one is never altered,
    // only checked. Other mkdir failures show up in the stat below. The setgid bit in 02770 passes
    // the folder's group on to what is created inside.
    if (::mkdir(folder.c_str(), 0700) == 0 && group &&
        (::chown(folder.c_str(), static_cast<uid_t>(-1), gid) != 0 ||
         ::chmod(folder.c_str(), 02770) != 0)) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    // With a matching group 0750 passes; 0755 fails on its bits for others, and 0750 without
    // sharing fails on its group bits.
    const bool groupMayEnter = group && st.st_gid == gid;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0007) != 0 ||
        ((st.st_mode & 0070) != 0 && !groupMayEnter)) {
        error = folder + " is not a folder that only its owner" +
                std::string(group ? " and the sharing group" : "") + " may enter (mode 0700" +
                (group ? " or 2770 of the group" : "") + ")";
        return false;
    }
    return true;
}

// The path must be shorter than sun_path, since its closing NUL is copied too; callers check the
// length beforehand.
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// What is at the socket's path may go: nothing, or a socket of this user
// that no emulator listens on any more.
bool MayReplace(const std::string& path, std::string& error) {
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link is refused rather than followed.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        error = path + " exists and is not a socket of this user; it is left as it is";
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = AddressOf(path);
    // A socket file without a listener refuses the connection. EAGAIN comes from a listener whose
    // queue is full, so it counts as running; the non-blocking probe keeps that case from hanging.
    const bool live = probe >= 0 && (::connect(probe, reinterpret_cast<const sockaddr*>(&addr),
                                               sizeof addr) == 0 ||
                                     errno == EAGAIN);
    CloseFd(probe);
    if (live) {
        error = path + " is the socket of a running emulator";
        return false;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

int ListenUnix(const std::string& path, bool group, gid_t gid, std::string& error) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = "a socket path of 1 to " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                " characters is needed";
        return -1;
    }
    // The folder comes first, so nothing is unlinked in a folder that failed the check.
    if (!PrivateFolder(FolderOf(path), group, gid, error) || !MayReplace(path, error)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const sockaddr_un addr = AddressOf(path);
    // bind creates the file under the umask: 0177 leaves 0600, 0117 leaves 0660. Setting it
    // beforehand leaves no moment with wider rights, and the old mask returns at once because it
    // applies to the whole process.
    const mode_t old = ::umask(group ? 0117 : 0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    const int bindError = errno;
    ::umask(old);
    // The group is set before listen, so no client can connect until the file's owner and mode are
    // final.
    if (!bound || (group && ::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) ||
        ::listen(fd, 64) != 0) {
        error = path + ": " + std::strerror(bound ? errno : bindError);
        // If bind failed, whatever is at the path was not made here and stays.
        if (bound) ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectTcp(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // One deadline is shared by all addresses, so a slow first one leaves less time for the next.
    // The name lookup above is not counted in it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            int err = errno;
            socklen_t len = sizeof err;
            // Writable only means that the attempt has ended; SO_ERROR overwrites `err` with its
            // result, 0 for a connection.
            if (err != EINPROGRESS || !WaitFor(fd, POLLOUT, MsLeft(deadline)) ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

namespace {

// A socket file that only this user may connect to (connecting needs the
// right to write it).
bool OwnPrivateSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

}  // namespace

void RemoveOwnSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.c_str());
}

// Meant for one connection: the socket file is removed whether or not connecting worked, except
// when the path is too long to try.
int ConnectChildSocket(const std::string& path, pid_t pid) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
    int fd = -1;
    if (OwnPrivateSocket(path)) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un addr = AddressOf(path);
        // For a Unix socket, SO_PEERCRED names the process that called listen, so another process
        // of the same user is turned away by its pid.
        ucred peer{};
        socklen_t length = sizeof peer;
        // A listener's backlog takes a local connection at once, or refuses it.
        if (fd >= 0 && (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
                        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                        peer.pid != pid || peer.uid != ::geteuid())) {
            ::close(fd);
            fd = -1;
        }
    }
    // An open connection does not need the file, and without it no one else can connect by this
    // path.
    RemoveOwnSocket(path);
    return fd;
}

// A write to a closed pipe or socket then fails with EPIPE, which WriteAll reports as false,
// instead of ending the process.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

// Writes a temporary file beside the target and renames it over the path, so a reader finds the
// old content or the new, never a part. The same folder matters because rename cannot cross file
// systems.
bool WritePrivateFile(const std::string& path, const std::string& data, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // O_EXCL insists on a new file: the mode 0600 applies only at creation, and an existing file
    // would keep its own rights.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tezsim::sysio
