// Wire protocol between the simulated emulator (tezsim), its HLLAPI client
// libraries and the test harness.
//
// One UNIX stream socket; each client connection is one HLLAPI application
// (its own connected presentation space, session parameters and host
// notification state).  Every exchange is one request frame followed by one
// answer frame, all integers little-endian:
//
//   request: magic "TZS1", u8 kind, u8 variant, u16 0, u32 pid,
//            u32 function, u32 length, u32 rc, u32 dataSize, data
//   answer:  u32 length, u32 rc, u32 dataSize, data
//
// kind 1 is an HLLAPI call (the four HLLAPI parameters as the application
// set them, and the bytes of its data buffer the function reads); kind 2 is
// a control command for tests (data = command text, answer data = reply
// text, rc 0 = done).
#ifndef TEZSIM_WIRE_H
#define TEZSIM_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/hllapi.h"

namespace tezsim {

enum class Kind : uint8_t { Hllapi = 1, Control = 2 };

// The two record layouts / parameter widths of the HLLAPI client libraries.
enum class Variant : uint8_t { Pcm = 1, Non = 2 };

struct Request {
    Kind kind = Kind::Hllapi;
    Variant variant = Variant::Pcm;
    uint32_t pid = 0;
    uint32_t function = 0;
    uint32_t length = 0;
    uint32_t rc = 0;
    std::string data;
};

struct Answer {
    uint32_t length = 0;
    uint32_t rc = 0;
    std::string data;
};

// Largest data part a frame may carry (a 27x132 screen with extended
// attributes is far below it); larger frames are refused as corrupt.
inline constexpr uint32_t kMaxFrameData = 1u << 20;

// Blocking frame I/O on a connected socket; false on EOF, error or a bad frame.
bool SendRequest(int fd, const Request& request);
bool ReadRequest(int fd, Request& request);
bool SendAnswer(int fd, const Answer& answer);
bool ReadAnswer(int fd, Answer& answer);

// Connects to the emulator's socket; -1 on failure.
int ConnectSocket(const std::string& path);

// Bytes of the caller's data buffer that a function reads, and the most it
// may write back, for a given variant and length word.  The client libraries
// never touch more of an application's buffer than these say.
struct DataSpan {
    uint32_t in = 0;
    uint32_t outMax = 0;
};
DataSpan DataSpanOf(Variant variant, uint32_t function, uint32_t length);

// Record sizes of the published interface: enhanced (PCM) and standard (NON).
inline constexpr uint32_t SessionEntrySize(Variant v) {
    return v == Variant::Pcm ? HLLAPI_PCM_QS_ENTRY_SIZE : HLLAPI_NON_QS_ENTRY_SIZE;
}
inline constexpr uint32_t SessionStatusSize(Variant v) {
    return v == Variant::Pcm ? HLLAPI_PCM_QSS_SIZE : HLLAPI_NON_QSS_SIZE;
}
inline constexpr uint32_t OiaSize(Variant v) {
    return v == Variant::Pcm ? HLLAPI_PCM_OIA_SIZE : HLLAPI_NON_OIA_SIZE;
}
// Offset of the option byte after the short name (host notification,
// keystroke intercept, post intercept status).
inline constexpr uint32_t OptionOffset(Variant v) {
    return v == Variant::Pcm ? HLLAPI_PCM_OPTION_OFFSET : HLLAPI_NON_OPTION_OFFSET;
}

}  // namespace tezsim

#endif
