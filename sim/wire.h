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
// a control command (data = command text, answer data = reply text, rc 0 =
// done).  While a request waits (an injected latency, a TWAIT or LWAIT
// wait) the emulator sends a "still working" frame, an answer header with
// dataSize kStillWorking and no data, every kStillWorkingMs; the answer
// follows them.
//
// The socket is a private channel: the emulator listens in a folder only
// its owner (or the sharing group, $TEZ_SHARE_GROUP) may enter and serves
// only peers of that user or group; the client libraries check the
// socket's owner and the listening process's credentials before they send
// anything.
#ifndef TEZSIM_WIRE_H
#define TEZSIM_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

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

// The data size of a "still working" frame, and how often one comes.
inline constexpr uint32_t kStillWorking = 0xFFFF'FFFFu;
inline constexpr int kStillWorkingMs = 1000;

// How long a client library waits for an emulator that neither answers
// nor says it is still working before the call answers 9 (system error).
// Longer than anything the emulator does without a "still working" frame:
// a b3270 action or buffer read (3 s), a real host's first screen (5 s),
// and the wait for the emulator behind another client's such request.
inline constexpr int kSilenceLimitMs = 15000;

// Frame I/O on a connected socket; false on EOF, error, a bad frame or,
// with a bound (milliseconds, -1 for none), when the peer is silent that
// long.  ReadAnswer passes over "still working" frames.
bool SendRequest(int fd, const Request& request, int boundMs = -1);
bool ReadRequest(int fd, Request& request);
bool SendAnswer(int fd, const Answer& answer);
bool SendStillWorking(int fd);
bool ReadAnswer(int fd, Answer& answer, int silenceMs = -1);

// Connects to a socket without any check; -1 on failure.
int ConnectSocket(const std::string& path);

// Who may use an emulator: its owner alone, or every member of the group
// $TEZ_SHARE_GROUP names (a name or a number).
struct Sharing {
    bool group = false;
    gid_t gid = 0;
};
// The sharing $TEZ_SHARE_GROUP asks for; false with the reason when it
// names no group, or one this process is not a member of.
bool SharingFromEnvironment(Sharing& sharing, std::string& error);

// The credentials of the process at the other end of a UNIX socket.
struct Peer {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};
bool PeerOf(int fd, Peer& peer);
// True when the peer is this process's user or, with a group, a member of it.
bool MayShare(const Peer& peer, const Sharing& sharing);

// Connects to the emulator's socket for a client library: the socket must
// be a socket of this user (or, with a group, of a member whose socket
// the group may use) and the process listening on it must be of this user
// (or of the group).  -1 on failure; `refusal` then says why the emulator
// was not used, or stays empty when there is none to reach.  The send
// bound covers a connect to an emulator that accepts nothing.
int ConnectEmulator(const std::string& path, const Sharing& sharing, std::string& refusal);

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
