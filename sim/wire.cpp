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

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAll(int fd, void* buffer, size_t n) {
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

bool readData(int fd, uint32_t size, std::string& data) {
    if (size > kMaxFrameData) return false;
    data.assign(size, '\0');
    return size == 0 || readAll(fd, data.data(), size);
}

}  // namespace

bool sendRequest(int fd, const Request& r) {
    std::string frame;
    put32(frame, kMagic);
    frame.push_back(static_cast<char>(r.kind));
    frame.push_back(static_cast<char>(r.variant));
    frame.append(2, '\0');
    put32(frame, r.pid);
    put32(frame, r.function);
    put32(frame, r.length);
    put32(frame, r.rc);
    put32(frame, static_cast<uint32_t>(r.data.size()));
    frame += r.data;
    return writeAll(fd, frame.data(), frame.size());
}

bool readRequest(int fd, Request& r) {
    unsigned char h[28];
    if (!readAll(fd, h, sizeof h) || get32(h) != kMagic) return false;
    if (h[4] != 1 && h[4] != 2) return false;
    if (h[5] != 1 && h[5] != 2) return false;
    r.kind = static_cast<Kind>(h[4]);
    r.variant = static_cast<Variant>(h[5]);
    r.pid = get32(h + 8);
    r.function = get32(h + 12);
    r.length = get32(h + 16);
    r.rc = get32(h + 20);
    return readData(fd, get32(h + 24), r.data);
}

bool sendAnswer(int fd, const Answer& a) {
    std::string frame;
    put32(frame, a.length);
    put32(frame, a.rc);
    put32(frame, static_cast<uint32_t>(a.data.size()));
    frame += a.data;
    return writeAll(fd, frame.data(), frame.size());
}

bool readAnswer(int fd, Answer& a) {
    unsigned char h[12];
    if (!readAll(fd, h, sizeof h)) return false;
    a.length = get32(h);
    a.rc = get32(h + 4);
    return readData(fd, get32(h + 8), a.data);
}

int connectSocket(const std::string& path) {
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

DataSpan dataSpan(Variant v, uint32_t function, uint32_t length) {
    const uint32_t option = optionOffset(v) + 1;
    const uint32_t text = std::min<uint32_t>(length, 4096);
    switch (function) {
    case 1: case 16: case 24: case 25: case 53: case 101: case 102:
        return {1, 0};                                  // short name only
    case 1000:
        return {9, 0};                                  // "SESSIONx" and its zero
    case 3: case 6: case 9: case 15: case 106:
        return {text, 0};                               // text of the given length
    case 5: case 8: case 10:
        return {0, std::min<uint32_t>(length, kMaxFrameData)};
    case 13:
        return {0, std::min(length, oiaSize(v))};
    case 22:
        return {1, std::min(length, sessionStatusSize(v))};
    case 23: case 50: case 52:
        return {option, 0};
    case 31: case 32:
        return {2, 0};
    case 51:
        return {1, std::min<uint32_t>(length, v == Variant::Pcm ? 12 : 8)};
    case 104:
        return {std::min<uint32_t>(length, 28), std::min<uint32_t>(length, 28)};
    default:
        return {0, 0};
    }
}

}  // namespace tezsim
