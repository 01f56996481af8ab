// The wire protocol of the simulated emulator: framing of requests and
// answers on the socket, and the data spans of each HLLAPI function.
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tezsim {
namespace {

constexpr uint32_t kMagic = 0x3153'5A54;  // "TZS1"

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* buffer, size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool ReadData(int fd, uint32_t size, std::string& data) {
    if (size > kMaxFrameData) return false;
    data.assign(size, '\0');
    return size == 0 || ReadAll(fd, data.data(), size);
}

}  // namespace

bool SendRequest(int fd, const Request& r) {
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
    return WriteAll(fd, frame.data(), frame.size());
}

bool ReadRequest(int fd, Request& r) {
    unsigned char h[28];
    if (!ReadAll(fd, h, sizeof h) || Get32(h) != kMagic) return false;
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

bool SendAnswer(int fd, const Answer& a) {
    std::string frame;
    Put32(frame, a.length);
    Put32(frame, a.rc);
    Put32(frame, static_cast<uint32_t>(a.data.size()));
    frame += a.data;
    return WriteAll(fd, frame.data(), frame.size());
}

bool ReadAnswer(int fd, Answer& a) {
    unsigned char h[12];
    if (!ReadAll(fd, h, sizeof h)) return false;
    a.length = Get32(h);
    a.rc = Get32(h + 4);
    return ReadData(fd, Get32(h + 8), a.data);
}

int ConnectSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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

DataSpan DataSpanOf(Variant v, uint32_t function, uint32_t length) {
    const uint32_t option = OptionOffset(v) + 1;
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
        return {std::min<uint32_t>(length, HLLAPI_WINDOW_STATUS_SIZE),
                std::min<uint32_t>(length, HLLAPI_WINDOW_STATUS_SIZE)};
    default: return {0, 0};
    }
}

}  // namespace tezsim
