// Benchmarks of TEZ over TN3270, side by side with s3270 on the same
// tezhost, printed as rows of min / median and of the per-round ratio:
//  1. TEZ_PsUpdate on an unchanged screen of a TN3270-backed session
//     against the same call on a scripted session (it must cost no
//     request to b3270);
//  2. an automation's flow through the TEZ API (TEZ_PsPutField,
//     TEZ_PsSendKey with the wait, TEZ_PsGetField: log on, three screens,
//     back to the logon with PF3; five keys) through tezsim and b3270,
//     against the same flow scripted into s3270, with the host answering
//     after 0, 20 and 300 ms, with the default key pacing and with the
//     pacing for a session whose emulator reports the lock state exactly;
//  3. b3270 itself given the same commands as s3270 on its script socket,
//     against s3270: the floor under the TEZ flow, which b3270 carries.
// The TEZ side of each pacing runs in a worker process of its own (the
// driver reads its settings once per process); every round runs each
// side once, in turn.  Run with scripts/bench.sh (needs b3270 and s3270).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_harness.h"
#include "server/b3270_session.h"
#include "server/sysio.h"
#include "sim_harness.h"
#include "tez/tez.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sysio = tezsim::sysio;

constexpr int kRounds = 11;
constexpr int kDelays[] = {0, 20, 300};
constexpr uint16_t kEnter = 13, kPf3 = 44;
// The pacing for a session whose emulator reports the keyboard lock as it
// is: no pacing window, and one look at the keyboard after the key.
constexpr const char* kExactPacing = "0";
constexpr const char* kExactWatch = "0";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The host of the flow: every answer comes after `delay` ms.  Input
// fields start at column 16 on rows 1 and 2.
std::string FlowHost(int delay) {
    const std::string lock = " lock " + std::to_string(delay) + "\n";
    return "session A\n  name BENCH\n  size 24x80\n  screen logon\nend\n"
           "screen logon\n  on @E if field 1 = \"BENCH\" -> menu" +
           lock + "  on @E -> logon" + lock +
           "|]LOGON   USER [        ]\n|]        PASS {        ]\nend\n"
           "screen menu\n  on @E -> detail" +
           lock +
           "|]MENU  CHOICE [  ]\nend\n"
           "screen detail\n  on @E -> summary" +
           lock +
           "|]DETAIL NAME  [ABCDEFGH]\n|]       CITY  [LONDON  ]\nend\n"
           "screen summary\n  on @E -> notice" +
           lock +
           "|]SUMMARY  TOT [12345   ]\nend\n"
           "screen notice\n  on @3 -> logon" +
           lock + "|]NOTICE       [        ]\nend\n";
}

// The flow through the TEZ API; the number of calls that failed (the
// last check: the flow is back on the logon screen).
int TezFlow(int16_t h) {
    int failures = 0;
    auto put = [&](uint16_t row, const char* text) {
        uint16_t length = static_cast<uint16_t>(std::strlen(text));
        if (TEZ_PsPutField(h, row, 16, text, &length, 0) < 0) ++failures;
    };
    auto get = [&](uint16_t row) {
        char value[16];
        uint16_t length = 8;
        if (TEZ_PsGetField(h, row, 16, value, &length, 0) < 0) ++failures;
    };
    auto key = [&](uint16_t k) {
        if (TEZ_PsSendKey(h, k, TEZ_KEY_WAIT) < 0) ++failures;
    };
    put(1, "BENCH");
    put(2, "SECRET");
    key(kEnter);
    get(1);
    put(1, "1");
    key(kEnter);
    get(1);
    get(2);
    key(kEnter);
    get(1);
    key(kEnter);
    get(1);
    key(kPf3);
    uint16_t row = 1, col = 1;
    if (TEZ_PsScan(h, "LOGON", 5, &row, &col, 0) != TEZ_FOUND) ++failures;
    return failures;
}

// An emulator scripted one command at a time; each answer ends with "ok"
// or "error": s3270 on its standard input and output, or b3270 itself on
// its script socket, its XML indications read (and dropped) meanwhile by a
// thread of their own, as a front end reads them.  b3270's row is the
// floor under the TEZ flow: what the emulator costs for the same commands.
class Scripted {
public:
    enum class Emulator { S3270, B3270 };
    Scripted(Emulator emulator, const std::string& address) {
        std::string error;
        if (emulator == Emulator::S3270) {
            child_ = sysio::Spawn({"s3270", "-model", "3278-2"}, error);
            in_ = child_.in;
            out_ = child_.out;
        } else {
            child_ = sysio::Spawn({"b3270", "-model", "3278-2", "-socket"}, error);
            OpenScriptSocket();
        }
        ok_ = in_ >= 0 && Run("Connect(" + address + ")") && Run("Wait(InputField)");
    }
    ~Scripted() {
        stop_ = true;
        if (drain_.joinable()) drain_.join();
        if (socket_ >= 0) sysio::CloseFd(socket_);
        sysio::Stop(child_);
    }
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;
    bool Ok() const { return ok_; }
    bool Run(const std::string& command) {
        if (!sysio::WriteAll(in_, command + "\n", 2000)) return false;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind("data: ", 0) == 0) last_ = line.substr(6);
                if (line == "ok") return true;
                if (line == "error") return false;
                continue;
            }
            if (sysio::ReadSome(out_, buffer_, 5000) != sysio::ReadResult::Data) return false;
        }
    }
    const std::string& LastData() const { return last_; }

    // The same flow, scripted; the number of commands that failed.
    int Flow() {
        static const char* const kScript[] = {
            "MoveCursor1(1,16)", "String(\"BENCH\")", "MoveCursor1(2,16)", "String(\"SECRET\")",
            "Enter()",           "Wait(InputField)",  "Ascii1(1,16,8)",    "MoveCursor1(1,16)",
            "String(\"1\")",     "Enter()",           "Wait(InputField)",  "Ascii1(1,16,8)",
            "Ascii1(2,16,8)",    "Enter()",           "Wait(InputField)",  "Ascii1(1,16,8)",
            "Enter()",           "Wait(InputField)",  "Ascii1(1,16,8)",    "PF(3)",
            "Wait(InputField)",  "Ascii1(1,2,5)"};
        int failures = 0;
        for (const char* command : kScript) failures += Run(command) ? 0 : 1;
        return failures + (LastData() == "LOGON" ? 0 : 1);
    }

private:
    // b3270 opens its script socket once it has initialised.
    void OpenScriptSocket() {
        if (child_.pid <= 0) return;
        std::string xml;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (xml.find("</initialize>") == std::string::npos && Clock::now() < deadline &&
               sysio::ReadSome(child_.out, xml, 1000) != sysio::ReadResult::Closed) {}
        socket_ = sysio::ConnectChildSocket(
            tezsim::kB3270ScriptSocketPrefix + std::to_string(child_.pid), child_.pid);
        in_ = out_ = socket_;
        const int indications = child_.out;
        drain_ = std::thread([this, indications] {
            std::string dropped;
            while (!stop_ &&
                   sysio::ReadSome(indications, dropped, 100) != sysio::ReadResult::Closed)
                dropped.clear();
        });
    }

    sysio::Child child_;
    int in_ = -1, out_ = -1, socket_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
    std::string buffer_, last_;
    bool ok_ = false;
};

// A worker: the sessions named in `letters` allocated in a process of its
// own; each line "L" runs the flow on session L and answers
// "<seconds> <failures>".
int Worker(const std::string& letters) {
    if (TEZ_Open() != TEZ_OK) return 1;
    std::vector<int16_t> handles;
    for (const char letter : letters) {
        int16_t h = 0;
        const char name[2] = {letter, '\0'};
        if (TEZ_SessionAllocate(&h, 1, name) != TEZ_OK) return 1;
        handles.push_back(h);
        TezFlow(h);  // warm up
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[32];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const size_t k = letters.find(line[0]);
        if (k == std::string::npos) break;
        const auto start = Clock::now();
        const int failures = TezFlow(handles[k]);
        std::printf("%.9f %d\n", Seconds(Clock::now() - start), failures);
        std::fflush(stdout);
    }
    TEZ_Close(0);
    return 0;
}

// The parent's end of a worker.
class WorkerProcess {
public:
    WorkerProcess(const std::string& self, const std::string& letters,
                  const std::string& registry) {
        const char* saved = std::getenv("TEZ_REGISTRY");
        const std::string keep = saved != nullptr ? saved : "";
        ::setenv("TEZ_REGISTRY", registry.c_str(), 1);
        std::string error;
        child_ = sysio::Spawn({self, "--worker", letters}, error, true);
        ::setenv("TEZ_REGISTRY", keep.c_str(), 1);
        ok_ = child_.pid > 0 && Line(120000) == "ready";
    }
    ~WorkerProcess() { sysio::Stop(child_, 5000); }
    bool Ok() const { return ok_; }
    // One flow on session `letter`: its seconds, failures counted.
    double Flow(char letter, int& failures) {
        if (!sysio::WriteAll(child_.in, std::string(1, letter) + "\n", 2000)) return -1;
        std::istringstream answer(Line(60000));
        double seconds = -1;
        int failed = 0;
        answer >> seconds >> failed;
        failures += failed;
        return seconds;
    }

private:
    std::string Line(int timeoutMs) {
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (sysio::ReadSome(child_.out, buffer_, timeoutMs) != sysio::ReadResult::Data)
                return "";
        }
    }
    sysio::Child child_;
    std::string buffer_;
    bool ok_ = false;
};

struct Figures {
    double min, median;
};

Figures Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

void Row(const std::string& what, const std::string& against, const std::vector<double>& a,
         const std::vector<double>& b, const char* goal) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
    const Figures fa = Summary(a), fb = Summary(b), r = Summary(ratios);
    std::printf("| %s | %s | %.2f ms / %.2f ms | %.2f ms / %.2f ms | %.2f / %.2f | %s |\n",
                what.c_str(), against.c_str(), fa.min * 1e3, fa.median * 1e3, fb.min * 1e3,
                fb.median * 1e3, r.min, r.median, goal);
    std::fflush(stdout);
}

template <class F>
double PerCall(int count, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) f();
    return Seconds(Clock::now() - start) / count;
}

// 1. TEZ_PsUpdate on a TN3270 session against a scripted one, in rounds.
void UpdateRow(teztest::SimEmulator& sim) {
    if (TEZ_Open() != TEZ_OK) return;
    int16_t tn = 0, scripted = 0;
    if (TEZ_SessionAllocate(&tn, 1, "A") != TEZ_OK ||
        TEZ_SessionAllocate(&scripted, 1, "S") != TEZ_OK) {
        std::printf("| TEZ_PsUpdate | (the sessions were not allocated) |\n");
        TEZ_Close(0);
        return;
    }
    constexpr int kCalls = 3000;
    for (int16_t h : {tn, scripted}) PerCall(kCalls / 10, [&] { TEZ_PsUpdate(h, 0); });
    std::vector<double> onTn, onScripted;
    sim.ClearLog();
    for (int round = 0; round < kRounds; ++round) {
        onTn.push_back(PerCall(kCalls, [&] { TEZ_PsUpdate(tn, 0); }));
        onScripted.push_back(PerCall(kCalls, [&] { TEZ_PsUpdate(scripted, 0); }));
    }
    std::printf("(%zu screen copies in %d calls)\n", sim.Requests(5).size(), 2 * kRounds * kCalls);
    // Per call in microseconds shown as "ms" of 1000 calls.
    for (double& t : onTn) t *= 1000;
    for (double& t : onScripted) t *= 1000;
    Row("1000 x TEZ_PsUpdate, unchanged TN3270 screen", "the same on a scripted session", onTn,
        onScripted, "at most 1.2");
    TEZ_Close(0);
}

int Main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--worker") return Worker(argv[2]);
    if (!teztest::HaveB3270() || sysio::FindProgram("s3270").empty()) {
        std::printf("b3270 or s3270 is not installed: TN3270 benchmarks skipped\n");
        return 0;
    }
    teztest::TestEnv env;
    std::vector<std::unique_ptr<teztest::TezHost>> hosts;
    for (const int delay : kDelays)
        hosts.push_back(std::make_unique<teztest::TezHost>(env, FlowHost(delay)));
    // Sessions A, B, C (default pacing) and D, E, F (exact pacing) on the
    // hosts of the three delays; S a scripted session of the same screens.
    std::string emulator;
    for (size_t i = 0; i < 6; ++i)
        emulator += std::string("session ") + static_cast<char>('A' + i) + "\n  name FLOW" +
                    std::to_string(i) + "\n  host tn3270 " + hosts[i % 3]->Address() +
                    "\n  model 2\nend\n";
    const std::string screens = FlowHost(0);
    emulator += "session S\n  name SCRIPTED\n  screen logon\nend\n" +
                screens.substr(screens.find("\nscreen logon") + 1);
    env.SetCommValue("CommV", "1");
    env.SetCommValue("EmType", "3270");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    teztest::SimEmulator sim(env, emulator);

    std::printf(
        "| what | against | min / median | against: min / median | ratio min / median | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    UpdateRow(sim);

    // The registry of the exact pacing: the same store with the two values.
    env.SetCommValue("KeyPacing", kExactPacing);
    env.SetCommValue("KeyWatch", kExactWatch);
    const std::string exactRegistry = env.Path("registry-exact.reg");
    {
        std::ifstream from(env.RegistryPath(), std::ios::binary);
        std::ofstream to(exactRegistry, std::ios::binary);
        to << from.rdbuf();
    }
    env.RemoveRegistryValue(teztest::kCommKey, "KeyPacing");
    env.RemoveRegistryValue(teztest::kCommKey, "KeyWatch");

    const std::string self = argv[0];
    WorkerProcess paced(self, "ABC", env.RegistryPath());
    WorkerProcess exact(self, "DEF", exactRegistry);
    std::vector<std::unique_ptr<Scripted>> scripts, b3270s;
    for (const auto& host : hosts) {
        scripts.push_back(std::make_unique<Scripted>(Scripted::Emulator::S3270, host->Address()));
        b3270s.push_back(std::make_unique<Scripted>(Scripted::Emulator::B3270, host->Address()));
    }
    if (!paced.Ok() || !exact.Ok()) {
        std::printf("| TN3270 flow | (a TEZ worker did not start) |\n");
        return 1;
    }
    for (const auto* list : {&scripts, &b3270s}) {
        for (const auto& s : *list) {
            if (!s->Ok()) {
                std::printf("| TN3270 flow | (%s did not connect) |\n",
                            list == &scripts ? "s3270" : "b3270 on its script socket");
                return 1;
            }
            s->Flow();  // warm up
        }
    }
    constexpr size_t kDelayCount = std::size(kDelays);
    std::vector<double> tezPaced[kDelayCount], tezExact[kDelayCount], s3270[kDelayCount],
        b3270[kDelayCount];
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t d = 0; d < kDelayCount; ++d) {
            const char pacedLetter = static_cast<char>('A' + d),
                       exactLetter = static_cast<char>('D' + d);
            // One scripted flow, timed into `seconds`.
            auto timed = [&](Scripted& script, std::vector<double>& seconds) {
                const auto start = Clock::now();
                failures += script.Flow();
                seconds.push_back(Seconds(Clock::now() - start));
            };
            auto scripted = [&] { timed(*scripts[d], s3270[d]); };
            if (round % 2 == 0) scripted();
            tezPaced[d].push_back(paced.Flow(pacedLetter, failures));
            timed(*b3270s[d], b3270[d]);
            tezExact[d].push_back(exact.Flow(exactLetter, failures));
            if (round % 2 != 0) scripted();
        }
    }
    if (failures > 0) std::printf("(%d calls or commands of the flows failed)\n", failures);
    for (size_t d = 0; d < kDelayCount; ++d) {
        const std::string delay = "host delay " + std::to_string(kDelays[d]) + " ms";
        const char* exactGoal = kDelays[d] == 0    ? "at most 2"
                                : kDelays[d] == 20 ? "at most 1.2"
                                                   : "";
        Row("TEZ flow, " + delay + ", default pacing (165 / 500 ms)", "s3270, same flow",
            tezPaced[d], s3270[d], "");
        Row(std::string("TEZ flow, ") + delay + ", TN3270 pacing (KeyPacing " + kExactPacing +
                ", KeyWatch " + kExactWatch + ")",
            "s3270, same flow", tezExact[d], s3270[d], exactGoal);
        Row("b3270 itself, " + delay + ", the same commands on its script socket",
            "s3270, same flow", b3270[d], s3270[d], "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return teztest::RunMain("tn3270_bench", Main, argc, argv); }
