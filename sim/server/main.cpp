// tezsim: the simulated terminal emulator process.
//
//   tezsim [--socket PATH] SCENARIO
//
// Serves the host sessions of the scenario file to HLLAPI client libraries
// and tests on a UNIX socket (PATH, else $TEZSIM_SOCKET).  Runs until the
// control command "quit" or SIGTERM / SIGINT.
#include "../wire.h"
#include "emulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

char g_socketPath[sizeof(sockaddr_un::sun_path)];

[[noreturn]] void Finish(int code) {
    ::unlink(g_socketPath);
    std::fflush(nullptr);
    ::_exit(code);
}

void OnSignal(int) { Finish(0); }

constexpr char kHelp[] =
    "Usage: tezsim [--socket PATH] SCENARIO\n"
    "Serves the host sessions of the scenario file SCENARIO to TEZ's HLLAPI\n"
    "client libraries on a UNIX socket, until the control command \"quit\",\n"
    "SIGTERM or SIGINT.\n"
    "\n"
    "  --socket PATH  listen on PATH (default: $TEZSIM_SOCKET)\n"
    "  --help         show this help and exit\n";

void Serve(tezsim::Emulator& emulator, int fd) {
    const int id = emulator.OpenConnection();
    tezsim::Request request;
    bool quit = false;
    while (!quit && tezsim::ReadRequest(fd, request)) {
        tezsim::Answer answer = request.kind == tezsim::Kind::Control
                                    ? emulator.Control(request.data, quit)
                                    : emulator.Hllapi(id, request);
        if (!tezsim::SendAnswer(fd, answer)) break;
    }
    emulator.CloseConnection(id);
    ::close(fd);
    if (quit) Finish(0);
}

int ListenOn(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::memcpy(g_socketPath, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());  // a socket left by an emulator that died
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--socket" && i + 1 < argc) socketPath = argv[++i];
        else if (scenarioPath.empty() && arg.rfind("--", 0) != 0) scenarioPath = arg;
        else {
            std::fprintf(stderr, "usage: tezsim [--socket PATH] SCENARIO\n");
            return 2;
        }
    }
    if (socketPath.empty() && std::getenv("TEZSIM_SOCKET") != nullptr)
        socketPath = std::getenv("TEZSIM_SOCKET");
    if (socketPath.empty() || scenarioPath.empty()) {
        std::fprintf(stderr, "usage: tezsim [--socket PATH] SCENARIO (or set TEZSIM_SOCKET)\n");
        return 2;
    }
    tezsim::Scenario scenario;
    std::string error;
    if (!tezsim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "tezsim: %s\n", error.c_str());
        return 2;
    }
    const int listener = ListenOn(socketPath);
    if (listener < 0) {
        std::fprintf(stderr, "tezsim: cannot listen on %s: %s\n", socketPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    static tezsim::Emulator emulator(std::move(scenario));
    std::printf("tezsim ready on %s\n", socketPath.c_str());
    std::fflush(stdout);
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            Finish(1);
        }
        std::thread(Serve, std::ref(emulator), fd).detach();
    }
}
