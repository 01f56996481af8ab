// Benchmarks of TN3270 sessions, printed as figures and ratios:
//  1. a library call on an unchanged screen of a TN3270-backed session
//     against the same call on a scripted session (it must cost no
//     request to b3270);
//  2. Enter and wait for the host's answer: through the HLLAPI client
//     library, tezsim and b3270, against s3270 driven directly with
//     Enter and Wait(InputField), on the same tezhost.
// Run with scripts/bench.sh (needs b3270 and s3270).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host_harness.h"
#include "server/sysio.h"
#include "sim_harness.h"
#include "tez/tez.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sysio = tezsim::sysio;

constexpr const char* kHost = R"(
session A
  name BENCH
  screen form
  lock 20
end
screen form
  on @E -> form
|  NAME [          ] CITY [          ] CODE [    ]
|  ]protected text ^bright text [          ]
end
)";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double PerCall(int count, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) f();
    return Seconds(Clock::now() - start) / count;
}

void Report(const char* what, double tez, const char* tezName, double other,
            const char* otherName) {
    std::printf("%s\n  %-34s %9.1f us\n  %-34s %9.1f us\n  ratio %.2f\n", what, tezName, tez * 1e6,
                otherName, other * 1e6, tez / other);
}

// s3270 reading one command a line; each answer ends with "ok" or "error".
class S3270 {
public:
    explicit S3270(const std::string& address) {
        std::string error;
        child_ = sysio::Spawn({"s3270", "-model", "3278-2"}, error);
        ok_ = child_.pid > 0 && Run("Connect(" + address + ")") && Run("Wait(InputField)");
    }
    ~S3270() { sysio::Stop(child_); }
    bool Ok() const { return ok_; }
    bool Run(const std::string& command) {
        if (!sysio::WriteAll(child_.in, command + "\n", 2000)) return false;
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line == "ok") return true;
                if (line == "error") return false;
                continue;
            }
            if (sysio::ReadSome(child_.out, buffer_, 5000) != sysio::ReadResult::Data) return false;
        }
    }

private:
    sysio::Child child_;
    std::string buffer_;
    bool ok_ = false;
};

}  // namespace

int main() {
    if (!teztest::HaveB3270() || sysio::FindProgram("s3270").empty()) {
        std::printf("b3270 or s3270 is not installed: TN3270 benchmarks skipped\n");
        return 0;
    }
    teztest::TestEnv env;
    teztest::TezHost host(env, kHost);
    const std::string emulator =
        "session A\n  name BENCH\n  host tn3270 " + host.Address() +
        "\n  model 2\nend\nsession S\n  name SCRIPTED\n  screen form\n  lock 20\nend\n" +
        std::string(kHost).substr(std::string(kHost).find("\nscreen form"));
    env.SetCommValue("CommV", "1");
    env.SetCommValue("EmType", "3270");
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    teztest::SimEmulator sim(env, emulator);

    // 1. TEZ_PsUpdate on a screen nobody changes.
    if (TEZ_Open() != TEZ_OK) return 1;
    int16_t tn = 0, scripted = 0;
    if (TEZ_SessionAllocate(&tn, 1, "A") != TEZ_OK ||
        TEZ_SessionAllocate(&scripted, 1, "S") != TEZ_OK)
        return 1;
    constexpr int kCalls = 3000;
    for (int16_t h : {tn, scripted}) PerCall(kCalls / 10, [&] { TEZ_PsUpdate(h, 0); });  // warm up
    sim.ClearLog();
    const double onScripted = PerCall(kCalls, [&] { TEZ_PsUpdate(scripted, 0); });
    sim.ClearLog();
    const double onTn = PerCall(kCalls, [&] { TEZ_PsUpdate(tn, 0); });
    std::printf("(%zu HLLAPI requests for %d calls on the TN3270 session, %zu screen copies)\n",
                sim.Requests().size(), kCalls, sim.Requests(5).size());
    Report("TEZ_PsUpdate on an unchanged screen (target: ratio at most 1.2)", onTn,
           "TN3270 session (tezsim/b3270)", onScripted, "scripted session");
    TEZ_Close(0);

    // 2. Enter and wait for the host (it answers after 20 ms).
    constexpr int kRounds = 50;
    teztest::SimClient app(sim.SocketPath(), teztest::Variant::Pcm);
    app.Call(1, "A", 1);
    const double viaTez = PerCall(kRounds, [&] {
        app.Call(3, "@E", 2);
        app.Call(4, "", 0);  // TWAIT: until the keyboard is free
    });
    S3270 s3270(host.Address());
    if (!s3270.Ok()) {
        std::printf("s3270 did not connect\n");
        return 1;
    }
    const double direct = PerCall(kRounds, [&] {
        s3270.Run("Enter()");
        s3270.Run("Wait(InputField)");
    });
    Report("Enter and wait for the answer (target: ratio at most 1.2)", viaTez,
           "HLLAPI -> tezsim -> b3270", direct, "s3270 Enter + Wait(InputField)");
    return 0;
}
