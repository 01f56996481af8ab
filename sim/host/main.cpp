// tezhost: a TN3270 host that serves a scenario's screens and answer rules.
//
//   tezhost [--listen [ADDR:]PORT] [--codepage CP] [--session L] [--no-tn3270e] SCENARIO
//   tezhost [--listen [ADDR:]PORT] [--codepage CP] --record FILE [--by-layout]
//           --forward HOST:PORT
//
// Listens on 127.0.0.1:3270 unless told otherwise (port 0 picks a free
// one); prints "tezhost listening on ADDR:PORT" when ready.  Every client
// gets a dialogue of its own with the session its LU name names (TN3270E,
// or "TYPE@LU" as its terminal type), else session L, else the first 3270
// host session.  A client it cannot serve (no descriptor or thread left) is
// closed with a note on standard error.  Runs until SIGTERM / SIGINT.  With
// --forward it is a recording proxy instead: each client in turn is joined
// to HOST:PORT, the dialogue passes through unchanged and is written to
// FILE as a scenario.  The screens travel in the EBCDIC code page CP
// (default 037).
#include "sysio.h"
#include "dialogue.h"
#include "proxy.h"

#include <mutex>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

using tezsim::Clock;
namespace sysio = tezsim::sysio;

constexpr int kWriteLimitMs = 5000;  // a client that reads nothing is dropped
constexpr auto kNegotiationLimit = std::chrono::seconds(10);

void OnSignal(int) { ::_exit(0); }

void Serve(const tezsim::Scenario& scenario, char letter, bool tn3270e,
           const tezsim::EbcdicPage& page, int fd) {
    tezhost::Dialogue dialogue(scenario, letter, tn3270e, page);
    const auto started = Clock::now();
    bool open = sysio::WriteAll(fd, dialogue.Start(), kWriteLimitMs);
    while (open && !dialogue.Finished()) {
        std::string in;
        const int wait = dialogue.Answering() ? 2 : 200;
        const sysio::ReadResult r = sysio::ReadSome(fd, in, wait);
        if (r == sysio::ReadResult::Closed) break;
        const auto now = Clock::now();
        std::string reply =
            r == sysio::ReadResult::Data ? dialogue.Receive(in, now) : std::string();
        reply += dialogue.Tick(now);
        if (!reply.empty()) open = sysio::WriteAll(fd, reply, kWriteLimitMs);
        if (dialogue.Session() == nullptr && now - started > kNegotiationLimit) break;
    }
    if (dialogue.Finished())
        std::fprintf(stderr, "tezhost: client dropped: %s\n", dialogue.Reason().c_str());
    sysio::CloseFd(fd);
}

constexpr char kHelp[] =
    "Usage: tezhost [--listen [ADDR:]PORT] [--codepage CP] [--session L] [--no-tn3270e]\n"
    "               SCENARIO\n"
    "       tezhost [--listen [ADDR:]PORT] [--codepage CP] --record FILE [--by-layout]\n"
    "               --forward HOST:PORT\n"
    "Serves the screens and answer rules of the scenario file SCENARIO as a\n"
    "TN3270 host, until SIGTERM or SIGINT; or passes each client's dialogue\n"
    "with the host HOST:PORT through and records it as the scenario FILE.\n"
    "\n"
    "  --listen [ADDR:]PORT  listen there (default 127.0.0.1:3270; port 0 picks\n"
    "                        a free one)\n"
    "  --codepage CP         the host's EBCDIC code page: 037 (default), 273, 277,\n"
    "                        278, 280, 284, 285, 297, 500, or 1140-1148 (the same\n"
    "                        with the euro sign)\n"
    "  --session L           serve session L to a client whose LU name names none\n"
    "  --no-tn3270e          refuse TN3270E, offer plain TN3270 only\n"
    "  --record FILE         write what the clients and the host show and send as\n"
    "                        a scenario (with --forward)\n"
    "  --by-layout           record screens of one field layout as one screen\n"
    "  --forward HOST:PORT   the host the clients' dialogues go to\n"
    "  --help                show this help and exit\n";

int Usage() {
    std::fprintf(stderr,
                 "usage: tezhost [--listen [ADDR:]PORT] [--codepage CP] [--session L] "
                 "[--no-tn3270e] SCENARIO\n"
                 "       tezhost [--listen [ADDR:]PORT] [--codepage CP] --record FILE "
                 "[--by-layout] --forward HOST:PORT\n");
    return 2;
}

// The recording proxy: one client at a time, each joined to the host.
int Proxy(int listener, const std::string& forward, const std::string& record, bool byLayout,
          const tezsim::EbcdicPage& page) {
    const size_t colon = forward.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(forward.c_str() + colon + 1);
    if (colon == std::string::npos || colon == 0 || port <= 0 || port > 65535) return Usage();
    tezsim::RecordOptions options;
    options.path = record;
    options.byLayout = byLayout;
    tezhost::ProxyRecorder recorder(options, page);
    std::mutex lock;
    for (;;) {
        const int fd = sysio::AcceptClient(listener, 1000);
        if (fd >= 0) tezhost::ServeProxy(fd, forward.substr(0, colon), port, recorder, lock);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string where = "127.0.0.1:3270";
    std::string path;
    char letter = 0;
    bool tn3270e = true, byLayout = false;
    std::string record, forward;
    const tezsim::EbcdicPage* page = &tezsim::Cp037();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--listen" && i + 1 < argc) where = argv[++i];
        else if (arg == "--session" && i + 1 < argc && std::string(argv[i + 1]).size() == 1)
            letter = argv[++i][0];
        else if (arg == "--no-tn3270e") tn3270e = false;
        else if (arg == "--codepage" && i + 1 < argc) {
            page = tezsim::FindEbcdicPage(argv[++i]);
            if (page == nullptr) {
                std::fprintf(stderr, "tezhost: unknown code page %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--record" && i + 1 < argc) record = argv[++i];
        else if (arg == "--forward" && i + 1 < argc) forward = argv[++i];
        else if (arg == "--by-layout") byLayout = true;
        else if (path.empty() && arg.rfind("--", 0) != 0) path = arg;
        else return Usage();
    }
    if (record.empty() != forward.empty() || (forward.empty() ? path.empty() : !path.empty()))
        return Usage();
    static tezsim::Scenario scenario;
    std::string error;
    if (forward.empty() && !tezsim::LoadScenario(path, scenario, error)) {
        std::fprintf(stderr, "tezhost: %s\n", error.c_str());
        return 2;
    }
    int port = 0;
    const int listener = sysio::ListenTcp(where, port, error);
    if (listener < 0) {
        std::fprintf(stderr, "tezhost: cannot listen on %s\n", error.c_str());
        return 1;
    }
    sysio::IgnoreBrokenPipes();
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const std::string address =
        where.find(':') == std::string::npos ? "127.0.0.1" : where.substr(0, where.rfind(':'));
    std::printf("tezhost listening on %s:%d\n", address.c_str(), port);
    std::fflush(stdout);
    if (!forward.empty()) return Proxy(listener, forward, record, byLayout, *page);
    for (;;) {
        const int fd = sysio::AcceptClient(listener, 1000);
        if (fd >= 0)
            sysio::StartClientThread(
                fd, [letter, tn3270e, page, fd] { Serve(scenario, letter, tn3270e, *page, fd); });
    }
}
