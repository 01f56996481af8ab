// Fuzz target: the simulated emulator's socket.  The input is what a client
// sends on one connection: request frames of either kind (HLLAPI calls and
// control commands, a scenario "load" among them), read with the
// emulator's own frame reader and answered as the emulator answers them.
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "server/b3270_session.h"
#include "server/emulator.h"
#include "server/scenario.h"
#include "wire.h"

namespace {

// The seeds rely on the names here: they connect to sessions A and C, show screen t and type X@E,
// where X in field 1 is what the @E rule of screen s tests for. Renaming a session or screen means
// changing the seeds too. The text must also keep parsing and checking, or every run aborts.
const char* const kScenario =
    "session A\n  size 24x80\n  lock 0\n  screen s\nend\n"
    "session B\n  type P\n  status E\nend\n"
    "session C\n  size 27x132\n  model 3270\n  screen s\n  user 0 \"X@E\"\nend\n"
    "session F\n  model 5250\n  screen s\n  appear hidden\nend\n"
    "screen s\n  on @E if field 1 = \"X\" -> t\n  on @3 reject 89 0x10\n"
    "|NAME [     ] PASS {   }\n|^TITLE] [  ]\nend\n"
    "screen t\n  oia 90 0x08\n|DONE\nend\n";

// The bytes of one frame, as the real writer makes it.
std::string Frame(tezsim::Kind kind, tezsim::Variant variant, uint32_t function,
                  const std::string& data, uint32_t length, uint32_t rc = 0) {
    // Without a socket pair the frame comes back empty, and the seed simply lacks it.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    tezsim::Request r;
    r.kind = kind;
    r.variant = variant;
    r.pid = 1;
    r.function = function;
    r.length = length;
    r.rc = rc;
    r.data = data;
    // The whole frame is sent before anything reads it, so it has to fit in the socket's buffer.
    // Closing the sending end afterwards is what lets the read loop below see end of file instead
    // of waiting forever.
    tezsim::SendRequest(fds[0], r);
    ::close(fds[0]);
    std::string bytes;
    char buffer[4096];
    // Ends on 0 at end of file and on -1 for an error; the bytes gathered so far are returned
    // either way.
    for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fds[1]);
    return bytes;
}

// length is passed on as given and need not match the data: Call(5, "", 1920) announces 1920 with
// no bytes behind it.
std::string Call(uint32_t function, const std::string& data, uint32_t length, uint32_t rc = 0,
                 tezsim::Variant variant = tezsim::Variant::Pcm) {
    return Frame(tezsim::Kind::Hllapi, variant, function, data, length, rc);
}

// The command travels in the data field, which is what the target hands to Emulator::Control;
// function and length stay 0.
std::string Control(const std::string& text) {
    return Frame(tezsim::Kind::Control, tezsim::Variant::Pcm, 0, text, 0);
}

teztest::Seeds Seeds() {
    using tezsim::Variant;
    // Each string is a whole conversation, its frames joined in the order they are answered. In
    // the last seed the load has to come first, because session G exists only in the scenario it
    // carries.
    return {
        Call(10, "", 416) + Call(1, "A", 4) + Call(9, "ATTRB NWAIT", 11) + Call(5, "", 1920) +
            Call(7, "", 0) + Call(13, "", 104) + Call(22, "A", 20) + Call(2, "", 0),
        Call(1, "A", 4) + Call(3, "X@E", 3) + Call(4, "", 0) + Call(8, "", 10, 5) +
            Call(15, "AB", 2, 7) + Call(31, "NU", 2, 1) + Call(32, "PP", 2, 100) +
            Call(40, "", 0, 81) + Call(21, "", 0),
        Call(1, "C", 1, 0, Variant::Non) + Call(23, "C\0B", 3, 0, Variant::Non) +
            Call(24, "C", 1, 0, Variant::Non) + Call(50, "C L", 3, 0, Variant::Non) +
            Call(51, "C", 8, 0, Variant::Non) + Call(52, "CA", 2, 0, Variant::Non) +
            Call(53, "C", 1, 0, Variant::Non) + Call(25, "C", 1, 0, Variant::Non),
        Call(101, "A", 1) + Call(104, std::string("A\0\0\0\x02", 5) + std::string(23, '\0'), 28) +
            Call(106, std::string("A\x01title", 7), 7) + Call(102, "A", 1) + Call(999, "", 0),
        Control("ping") + Control("fail 1 1 9 2") + Control("latency 0 0") + Call(1, "A", 1) +
            Control("log") + Control("logstat") + Control("clearlog") + Control("show F") +
            Control("screen A t") + Control("type A X@E") + Control("text A") + Control("state A") +
            Control("oia A") + Control("windows") + Control("quit"),
        Control(std::string("load\n") +
                "session G\n  size 2x40\n  screen u\nend\nscreen u\n|[ ]\n  on @E -> u\nend\n") +
            Call(10, "", 416) + Call(1, "G", 1) + Call(3, "AB@E", 4),
    };
}

}  // namespace

TEZ_FUZZ_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sessions that name a host start no b3270 here.
    static const bool kOffline = (tezsim::SetRealHosts(false), true);
    (void)kOffline;
    // What fits in the socket's buffer is sent before it is read.
    if (size > 65536) return 0;
    // Parsed afresh for every input, since the emulator takes the scenario over and commands such
    // as load may change it. A failure here is a mistake in the fixed text, not in the input,
    // hence the abort.
    tezsim::Scenario scenario;
    std::string error;
    if (!tezsim::ParseScenario(kScenario, scenario, error) ||
        !tezsim::CheckScenario(scenario, error))
        std::abort();
    tezsim::Emulator emulator(std::move(scenario), false);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // Asks for 1048576 bytes, 16 times the largest accepted input, because this one thread writes
    // everything before it reads anything. The system may grant less.
    int buffer = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // An empty input skips the write and goes on as a connection that sends nothing; a short write
    // drops the input.
    if (size > 0 && ::write(fds[0], data, size) != static_cast<ssize_t>(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::shutdown(fds[0], SHUT_WR);
    // Opened only after the early returns, so each opened connection reaches CloseConnection
    // below.
    const int connection = emulator.OpenConnection();
    tezsim::Request request;
    bool quit = false;
    // Stops when a control command sets quit or when no further request can be read. Shutting down
    // the writing side above gives the reader an end of input; without it the last read would
    // block.
    while (!quit && tezsim::ReadRequest(fds[1], request)) {
        if (request.kind == tezsim::Kind::Control) emulator.Control(request.data, quit);
        else emulator.Hllapi(connection, request);
    }
    emulator.CloseConnection(connection);
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
