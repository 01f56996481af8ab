// tezsim: the simulated terminal emulator process.
//
//   tezsim [--socket PATH] [--control] SCENARIO
//
// Serves the host sessions of the scenario file to HLLAPI client libraries
// and tests on a UNIX socket (PATH, else $TEZSIM_SOCKET) in a folder of its
// user's, to clients of that user (or of the group $TEZ_SHARE_GROUP names).
// The control commands that change what it does are taken only with
// --control and only from its own user.  Runs until the control command
// "quit" or SIGTERM / SIGINT.
#include "../wire.h"
#include "emulator.h"
#include "sysio.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

char g_socketPath[sizeof(sockaddr_un::sun_path)];
tezsim::Sharing g_sharing;
bool g_control = false;

[[noreturn]] void Finish(int code) {
    if (g_socketPath[0] != '\0') ::unlink(g_socketPath);
    std::fflush(nullptr);
    ::_exit(code);
}

void OnSignal(int) { Finish(0); }

constexpr char kUsage[] = "usage: tezsim [--socket PATH] [--control] SCENARIO";

constexpr char kHelp[] =
    "Usage: tezsim [--socket PATH] [--control] SCENARIO\n"
    "Serves the host sessions of the scenario file SCENARIO to TEZ's HLLAPI\n"
    "client libraries on a UNIX socket, until the control command \"quit\",\n"
    "SIGTERM or SIGINT.  The socket's folder is made when missing and must be\n"
    "closed to other users (mode 0700; 2770 of the group $TEZ_SHARE_GROUP\n"
    "names, whose members are then served too).\n"
    "\n"
    "  --socket PATH  listen on PATH (default: $TEZSIM_SOCKET)\n"
    "  --control      take the control commands of tests (load, fail, latency,\n"
    "                 type, quit, ...) from this user\n"
    "  --help         show this help and exit\n";

void Serve(tezsim::Emulator& emulator, int fd, const tezsim::Peer& peer) {
    const auto access = g_control && peer.uid == ::geteuid() ? tezsim::Emulator::Access::Full
                                                             : tezsim::Emulator::Access::Client;
    const int id = emulator.OpenConnection();
    const auto stillWorking = [fd] { tezsim::SendStillWorking(fd); };
    tezsim::Request request;
    bool quit = false;
    while (!quit && tezsim::ReadRequest(fd, request)) {
        tezsim::Answer answer = request.kind == tezsim::Kind::Control
                                    ? emulator.Control(request.data, quit, access)
                                    : emulator.Hllapi(id, request, stillWorking);
        if (!tezsim::SendAnswer(fd, answer)) break;
    }
    emulator.CloseConnection(id);
    ::close(fd);
    if (quit) Finish(0);
}

// Takes a client the emulator may serve: its own user's, or a member's of
// the sharing group; any other is closed with a note.
void Admit(tezsim::Emulator& emulator, int fd) {
    tezsim::Peer peer;
    if (!tezsim::PeerOf(fd, peer) || !tezsim::MayShare(peer, g_sharing)) {
        const std::string why = "uid " + std::to_string(peer.uid) + " (process " +
                                std::to_string(peer.pid) + ") is not this user" +
                                (g_sharing.group ? " nor of the sharing group" : "");
        tezsim::sysio::RefuseClient(fd, why.c_str());
        return;
    }
    tezsim::sysio::StartClientThread(fd, [&emulator, fd, peer] { Serve(emulator, fd, peer); });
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
        else if (arg == "--control") g_control = true;
        else if (scenarioPath.empty() && arg.rfind("--", 0) != 0) scenarioPath = arg;
        else {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }
    if (socketPath.empty() && std::getenv("TEZSIM_SOCKET") != nullptr)
        socketPath = std::getenv("TEZSIM_SOCKET");
    if (socketPath.empty() || scenarioPath.empty()) {
        std::fprintf(stderr, "%s (or set TEZSIM_SOCKET)\n", kUsage);
        return 2;
    }
    std::string error;
    if (!tezsim::SharingFromEnvironment(g_sharing, error)) {
        std::fprintf(stderr, "tezsim: %s\n", error.c_str());
        return 2;
    }
    tezsim::Scenario scenario;
    if (!tezsim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "tezsim: %s\n", error.c_str());
        return 2;
    }
    const int listener =
        tezsim::sysio::ListenUnix(socketPath, g_sharing.group, g_sharing.gid, error);
    if (listener < 0) {
        std::fprintf(stderr, "tezsim: cannot listen on %s: %s\n", socketPath.c_str(),
                     error.c_str());
        return 1;
    }
    std::memcpy(g_socketPath, socketPath.c_str(), socketPath.size() + 1);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    tezsim::sysio::IgnoreBrokenPipes();
    static tezsim::Emulator emulator(std::move(scenario));
    // Without a thread for it the sessions' output is applied at the requests.
    try {
        std::thread([] { emulator.WatchSessions(); }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "tezsim: no thread to watch the sessions\n");
    }
    std::printf("tezsim ready on %s\n", socketPath.c_str());
    std::fflush(stdout);
    for (;;) {
        const int fd = tezsim::sysio::AcceptClient(listener, 60000);
        if (fd >= 0) Admit(emulator, fd);
    }
}
