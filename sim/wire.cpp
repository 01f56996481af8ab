// The wire protocol of the simulated emulator: framing of requests and
// answers on the socket, who may use the socket, and the data spans of each
// HLLAPI function.
#include "wire.h"

#include "poll_briefly.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tezsim {
namespace {

// Carries requests and answers over a stream socket as frames with a fixed header of little-endian
// numbers followed by the data, whose size is the header's last field. A client reads the sharing
// group from the environment, connects with ConnectEmulator, then alternates SendRequest and
// ReadAnswer; the other side pairs ReadRequest with SendAnswer, and may send still-working frames
// before the answer. Access rests on user and group identity, checked on the socket file and on
// the connected peer. DataSpanOf tells how many data bytes a function takes in and gives back.
constexpr uint32_t kMagic = 0x3153'5A54;  // "TZS1"

// Writes the low byte first whatever the machine's own order, so kMagic goes out as the bytes 54
// 5A 53 31, which spell "TZS1".
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Each byte is widened to uint32_t before its shift; as a plain int, a high byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Waits until the socket is ready; false when the bound (-1: none) passes
// first.
bool Ready(int fd, short events, int boundMs) {
    pollfd p{fd, events, 0};
    return PollBriefly(&p, 1, boundMs) > 0;
}

// With a bound, the transfer itself must not block, or a peer that takes only part of the data
// could hold the call past the limit. Without one, blocking is fine.
int NoWait(int boundMs) { return boundMs < 0 ? 0 : MSG_DONTWAIT; }

// Loops because send may take only part of the data. The bound applies to each wait and not to the
// whole transfer, so a slow peer that keeps making progress is not cut off. MSG_NOSIGNAL turns a
// vanished peer into an error return instead of a SIGPIPE.
bool WriteAll(int fd, const char* p, size_t n, int boundMs = -1) {
    while (n > 0) {
        if (!Ready(fd, POLLOUT, boundMs)) return false;
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | NoWait(boundMs));
        // Interrupted or not ready after all: go back to waiting rather than fail.
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Fills the buffer completely or returns false; a peer that closes midway gives r == 0 and counts
// as failure. As in WriteAll, the bound starts anew with each wait.
bool ReadAll(int fd, void* buffer, size_t n, int boundMs = -1) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        if (!Ready(fd, POLLIN, boundMs)) return false;
        ssize_t r = ::recv(fd, p, n, NoWait(boundMs));
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool ReadData(int fd, uint32_t size, std::string& data, int boundMs = -1) {
    // Checked before the allocation, so a size field from the peer cannot ask for more than
    // kMaxFrameData bytes.
    if (size > kMaxFrameData) return false;
    data.assign(size, '\0');
    // An empty payload succeeds without touching the socket, where waiting would hang for bytes
    // that never come.
    return size == 0 || ReadAll(fd, data.data(), size, boundMs);
}

// The group $TEZ_SHARE_GROUP names: a group name, else a number.
bool GroupNamed(const std::string& name, gid_t& gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        // A name match wins over the numeric reading, so a group actually named "100" is found by
        // its name.
        gid = found->gr_gid;
        return true;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str(), &end, 10);
    // The end pointer rejects trailing characters such as "12x". The upper limit also catches
    // "-1", which strtoul wraps to its largest value.
    if (name.empty() || *end != '\0' || number > 0x7FFF'FFFFul) return false;
    gid = static_cast<gid_t>(number);
    return true;
}

// The groups of a user as the user database has them (its primary group
// first); empty for an unknown user.
std::vector<gid_t> GroupsOfUser(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        // When 64 places are too few, getgrouplist has put the needed number into count, so a
        // second call with that size can succeed.
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {};
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

bool Contains(const std::vector<gid_t>& groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// A socket file a client library may use: its user's own, or, with a
// group, one of that group made by a member.
bool SocketForUs(const struct stat& st, const Sharing& sharing) {
    if (st.st_uid == ::geteuid()) return true;
    return sharing.group && st.st_gid == sharing.gid &&
           Contains(GroupsOfUser(st.st_uid), sharing.gid);
}

}  // namespace

// Builds a 28-byte header: magic at 0, kind at 4, variant at 5, two zero bytes, then pid at 8,
// function at 12, length at 16, rc at 20 and data size at 24. ReadRequest reads by these same
// offsets, so both must change together.
bool SendRequest(int fd, const Request& r, int boundMs) {
    std::string frame;
    Put32(frame, kMagic);
    frame.push_back(static_cast<char>(r.kind));
    frame.push_back(static_cast<char>(r.variant));
    frame.append(2, '\0');
    Put32(frame, r.pid);
    Put32(frame, r.function);
    Put32(frame, r.length);
    Put32(frame, r.rc);
    Put32(frame, static_cast<uint32_t>(r.data.size()));
    frame += r.data;
    return WriteAll(fd, frame.data(), frame.size(), boundMs);
}

// Waits without limit for a request to begin. On false, r may be partly filled and the position in
// the stream is no longer known to be at a frame boundary, so the connection cannot carry further
// requests.
bool ReadRequest(int fd, Request& r) {
    // The next request of a burst follows within microseconds; one that
    // comes after the application's pause between polls finds the
    // emulator asleep, which costs it no processor meanwhile.
    constexpr std::chrono::microseconds kLookForNextRequest{100};
    pollfd p{fd, POLLIN, 0};
    if (PollBriefly(&p, 1, -1, kLookForNextRequest) <= 0) return false;
    unsigned char h[28];
    if (!ReadAll(fd, h, sizeof h) || Get32(h) != kMagic) return false;
    // Kind and variant are checked before the casts below, so that no value other than 1 or 2
    // enters the enumerations.
    if (h[4] != 1 && h[4] != 2) return false;
    if (h[5] != 1 && h[5] != 2) return false;
    r.kind = static_cast<Kind>(h[4]);
    r.variant = static_cast<Variant>(h[5]);
    r.pid = Get32(h + 8);
    r.function = Get32(h + 12);
    r.length = Get32(h + 16);
    r.rc = Get32(h + 20);
    return ReadData(fd, Get32(h + 24), r.data);
}

// The header is 12 bytes: length, rc and data size. Unlike a request it has no magic.
bool SendAnswer(int fd, const Answer& a) {
    std::string frame;
    Put32(frame, a.length);
    Put32(frame, a.rc);
    Put32(frame, static_cast<uint32_t>(a.data.size()));
    frame += a.data;
    return WriteAll(fd, frame.data(), frame.size());
}

// Has the shape of an answer header with a marker in place of the data size, and no data follows
// it. It lets a long-running function keep the client's silence limit from running out.
bool SendStillWorking(int fd) {
    std::string frame;
    Put32(frame, 0);
    Put32(frame, 0);
    Put32(frame, kStillWorking);
    return WriteAll(fd, frame.data(), frame.size());
}

// The limit measures silence, not total time: each still-working frame starts the wait afresh.
// With a limit of 5000 ms and a frame every 2000 ms, an answer after a minute is still received.
bool ReadAnswer(int fd, Answer& a, int silenceMs) {
    for (;;) {
        unsigned char h[12];
        if (!ReadAll(fd, h, sizeof h, silenceMs)) return false;
        // Must be tested before the field is used as a size, since ReadData would take the marker
        // for a byte count.
        if (Get32(h + 8) == kStillWorking) continue;
        a.length = Get32(h);
        a.rc = Get32(h + 4);
        return ReadData(fd, Get32(h + 8), a.data, silenceMs);
    }
}

int ConnectSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below includes the terminating
    // zero.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An unset or empty variable is a success with sharing off. On failure sharing is off as well,
// since it was reset at the start and is filled only at the end.
bool SharingFromEnvironment(Sharing& sharing, std::string& error) {
    sharing = Sharing{};
    const char* name = std::getenv("TEZ_SHARE_GROUP");
    if (name == nullptr || *name == '\0') return true;
    gid_t gid = 0;
    if (!GroupNamed(name, gid)) {
        error = std::string("TEZ_SHARE_GROUP names no group: ") + name;
        return false;
    }
    // Root may share with any group, as the library's own objects allow.
    if (::geteuid() != 0 && ::getegid() != gid) {
        // A count of 0 asks only for the number of groups. The effective group was tested
        // separately above because getgroups need not list it.
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
        const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
        groups.resize(static_cast<size_t>(std::max(got, 0)));
        if (!Contains(groups, gid)) {
            error = std::string("not a member of the group TEZ_SHARE_GROUP names: ") + name;
            return false;
        }
    }
    sharing = Sharing{true, gid};
    return true;
}

// Asks the kernel who is at the other end, so nothing the peer sends has a part in the result.
// Returns false only when the credentials themselves are unavailable; missing group information
// falls back to the user database.
bool PeerOf(int fd, Peer& peer) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    peer.pid = cred.pid;
    peer.groups.assign(64, 0);
    len = static_cast<socklen_t>(peer.groups.size() * sizeof(gid_t));
    int rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &len);
    // ERANGE means more than 64 groups. The kernel has then set len to the size needed, in bytes,
    // hence the division.
    if (rc != 0 && errno == ERANGE) {
        peer.groups.assign(len / sizeof(gid_t), 0);
        rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &len);
    }
    // Without the kernel's answer, the user database's groups of the user.
    if (rc == 0) peer.groups.resize(len / sizeof(gid_t));
    else peer.groups = GroupsOfUser(peer.uid);
    return true;
}

// The same user always passes. Otherwise sharing must be on and the group must be the peer's
// primary or one of its supplementary groups.
bool MayShare(const Peer& peer, const Sharing& sharing) {
    if (peer.uid == ::geteuid()) return true;
    return sharing.group && (peer.gid == sharing.gid || Contains(peer.groups, sharing.gid));
}

// Returns a connected descriptor that the caller must close, or -1. An empty refusal with -1 means
// that no connection could be made; a filled one means that something is there but is not to be
// used.
int ConnectEmulator(const std::string& path, const Sharing& sharing, std::string& refusal) {
    refusal.clear();
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path is refused as not being a
    // socket, even if it points to one.
    if (::lstat(path.c_str(), &st) != 0) return -1;  // no emulator there
    if (!S_ISSOCK(st.st_mode)) {
        refusal = "The emulator's socket " + path + " is not a socket.";
        return -1;
    }
    if (!SocketForUs(st, sharing)) {
        refusal = "The emulator's socket " + path + " belongs to another user (uid " +
                  std::to_string(st.st_uid) + "); it is not used.";
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bounds a connect to an emulator whose backlog is full.
    timeval bound{kSilenceLimitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The file check above looked at the path before the connect, and the path may have been
    // replaced in between. This one judges the process actually connected, before any request is
    // sent to it.
    Peer peer;
    if (!PeerOf(fd, peer) || !MayShare(peer, sharing)) {
        refusal = "The process listening on the emulator's socket " + path +
                  " belongs to another user (uid " + std::to_string(peer.uid) + ", process " +
                  std::to_string(peer.pid) + "); it is not used.";
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first number is the count of bytes taken from the caller's data, the second the count given
// back. Returned sizes are capped by the caller's length, so an answer cannot outgrow its buffer.
DataSpan DataSpanOf(Variant v, uint32_t function, uint32_t length) {
    // The offset counts from zero, so one more byte is needed to include the option itself.
    const uint32_t option = OptionOffset(v) + 1;
    // A length of 5000 sends 4096 bytes, one of 80 sends 80.
    const uint32_t text = std::min<uint32_t>(length, 4096);
    switch (function) {
    case HLLAPI_CONNECT_PS:
    case HLLAPI_QUERY_HOST_UPDATE:
    case HLLAPI_STOP_HOST_NOTIFICATION:
    case HLLAPI_STOP_KEYSTROKE_INTERCEPT:
    case HLLAPI_CONNECT_WINDOW_SERVICES:
    case HLLAPI_DISCONNECT_WINDOW_SERVICES:
    case HLLAPI_WINDOW_HANDLE: return {1, 0};              // short name only
    case HLLAPI_KIND3_OPEN_SESSION_WINDOW: return {9, 0};  // "SESSIONx" and its zero
    case HLLAPI_SEND_KEY:
    case HLLAPI_SEARCH_PS:
    case HLLAPI_SET_SESSION_PARAMETERS:
    case HLLAPI_COPY_STRING_TO_PS:
    case HLLAPI_CHANGE_PS_WINDOW_NAME: return {text, 0};  // text of the given length
    case HLLAPI_COPY_PS:
    case HLLAPI_COPY_PS_TO_STRING:
    case HLLAPI_QUERY_SESSIONS: return {0, std::min<uint32_t>(length, kMaxFrameData)};
    case HLLAPI_COPY_OIA: return {0, std::min(length, OiaSize(v))};
    case HLLAPI_QUERY_SESSION_STATUS: return {1, std::min(length, SessionStatusSize(v))};
    case HLLAPI_START_HOST_NOTIFICATION:
    case HLLAPI_START_KEYSTROKE_INTERCEPT:
    case HLLAPI_POST_INTERCEPT_STATUS: return {option, 0};
    case HLLAPI_FIND_FIELD_POSITION:
    case HLLAPI_FIND_FIELD_LENGTH: return {2, 0};
    case HLLAPI_GET_KEY:
        return {1, std::min<uint32_t>(length, v == Variant::Pcm ? HLLAPI_PCM_GET_KEY_SIZE
                                                                : HLLAPI_NON_GET_KEY_SIZE)};
    case HLLAPI_WINDOW_STATUS:
        // This function uses its data both ways: the caller's block goes out and comes back over
        // the same span.
        return {std::min<uint32_t>(length, HLLAPI_WINDOW_STATUS_SIZE),
                std::min<uint32_t>(length, HLLAPI_WINDOW_STATUS_SIZE)};
    // A function not listed exchanges no data, only the numbers in the headers, so one that needs
    // data must get its own case.
    default: return {0, 0};
    }
}

}  // namespace tezsim
