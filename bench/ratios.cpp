// The library's own cost, side by side with what it stands on, in one run:
// each row runs its two sides in interleaved rounds and prints min and
// median of each side and their ratio.  Figures only; nothing is asserted.
//
//   update        TEZ_PsUpdate on an unchanged screen against the bare
//                 Connect + Query Host Update through the same in-process
//                 HLLAPI provider (it answers at once)
//   traced        the same call traced (TraceFlush PERIODIC, and EVERY)
//                 against untraced
//   report        teztrc over a trace of 10^6 records against xxd over the
//                 same file
//   open          store parses per TEZ_Open on an unchanged store
//   allocate      allocations and frees per second of 16 processes against
//                 one process, on one simulated emulator
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim_harness.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"
#include "tez/tez.h"
#include "internal/trace_format.h"
#include "tez/tez_compat.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double min, median;
};

Figures Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// One side's cost per operation: `ops` operations timed as one sample.
double PerOp(const std::function<void()>& op, int ops) {
    const auto start = Clock::now();
    for (int i = 0; i < ops; ++i) op();
    return SecondsSince(start) / ops;
}

std::string Unit(double seconds) {
    char text[32];
    if (seconds < 1e-6) std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    else if (seconds < 1e-3) std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    else if (seconds < 1) std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

void PrintRow(const char* what, const char* against, const Figures& a, const Figures& b,
              const char* goal) {
    std::printf("| %s | %s | %s / %s | %s / %s | %.2f / %.2f | %s |\n", what, against,
                Unit(a.min).c_str(), Unit(a.median).c_str(), Unit(b.min).c_str(),
                Unit(b.median).c_str(), a.min / b.min, a.median / b.median, goal);
}

// Both sides in interleaved rounds, then one row.
void SideBySide(const char* what, const char* against, const std::function<double()>& a,
                const std::function<double()>& b, const char* goal) {
    std::vector<double> as, bs;
    for (int round = 0; round < kRounds; ++round) {
        as.push_back(a());
        bs.push_back(b());
    }
    PrintRow(what, against, Summary(as), Summary(bs), goal);
}

// The in-process provider's entry, for the bare requests.
using HllapiFn = void(uint32_t*, char*, uint32_t*, uint32_t*);

uint32_t Hllapi(HllapiFn* entry, uint32_t function, char* data, uint32_t length) {
    uint32_t rc = 0;
    entry(&function, data, &length, &rc);
    return rc;
}

// A task on the in-process provider with session A allocated.
class ProviderTask {
public:
    explicit ProviderTask(teztest::TestEnv& env) : env_(env) {
        env_.SetCommValue("CommVDll", TEZ_PROVIDER_ENH);
        provider_ = dlopen(TEZ_PROVIDER_ENH, RTLD_NOW | RTLD_LOCAL);
        if (provider_ != nullptr) entry_ = reinterpret_cast<HllapiFn*>(dlsym(provider_, "hllapi"));
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK) handle_ = 0;
    }
    ~ProviderTask() {
        TEZ_Close(0);
        if (provider_ != nullptr) dlclose(provider_);
    }
    bool Ready() const { return handle_ != 0 && entry_ != nullptr; }
    int16_t Handle() const { return handle_; }
    // What TEZ_PsUpdate needs of the emulator when the screen did not change.
    void BareUpdate() const {
        char name[4] = {'A', 0, 0, 0};
        Hllapi(entry_, 1, name, 4);
        char update[4] = {'A', 0, 0, 0};
        Hllapi(entry_, 24, update, 4);
    }

private:
    teztest::TestEnv& env_;
    void* provider_ = nullptr;
    HllapiFn* entry_ = nullptr;
    int16_t handle_ = 0;
};

void UpdateRows(teztest::TestEnv& env) {
    ProviderTask task(env);
    if (!task.Ready()) {
        std::printf("| update | (the provider task did not start) |\n");
        return;
    }
    constexpr int kOps = 20000;
    const int16_t h = task.Handle();
    auto update = [h] { TEZ_PsUpdate(h, 0); };
    SideBySide(
        "TEZ_PsUpdate, unchanged screen", "bare Connect + Query Host Update",
        [&] { return PerOp(update, kOps); },
        [&] { return PerOp([&] { task.BareUpdate(); }, kOps); }, "at most 2");

    env.SetProductValue("Dir", env.Dir());
    env.SetCommValue("TraceDir", env.Path("ratios-trace.out"));
    env.WriteFile("TEZTRACE.CFG", "Buffer\r\n");
    for (const char* flush : {"PERIODIC", "EVERY"}) {
        env.SetCommValue("TraceFlush", flush);
        const int ops = flush[0] == 'P' ? kOps : 200;
        auto traced = [&] {
            TEZ_Trace(1);
            const double t = PerOp(update, ops);
            TEZ_Trace(2);
            std::remove(env.Path("ratios-trace.out").c_str());
            return t;
        };
        const std::string what = std::string("the same, traced, TraceFlush ") + flush;
        SideBySide(
            what.c_str(), "untraced", traced, [&] { return PerOp(update, ops); },
            flush[0] == 'P' ? "at most 10" : "(the default: a flush per record)");
    }
    // What a write call per record would cost: the untraced call beside as
    // many plain writes as a traced call makes records.
    env.SetCommValue("TraceFlush", "PERIODIC");
    TEZ_Trace(1);
    const uint32_t before = PlatFileSize(g_hTrace);
    for (int i = 0; i < 100; ++i) TEZ_PsUpdate(h, 0);
    const auto records =
        static_cast<uint32_t>((PlatFileSize(g_hTrace) - before) / sizeof(TraceRecordHeader) / 100);
    TEZ_Trace(2);
    const uint32_t scratch = PlatFileOpen(env.Path("ratios-writes.out").c_str(), PLAT_GENERIC_WRITE,
                                          0, PLAT_CREATE_ALWAYS, PLAT_FILE_OWNER_ONLY);
    const TraceRecordHeader record{};
    auto updateAndWrites = [&] {
        TEZ_PsUpdate(h, 0);
        for (uint32_t i = 0; i < records; ++i) {
            uint32_t done = 0;
            PlatFileWrite(scratch, &record, sizeof record, &done);
        }
    };
    auto tracedPeriodic = [&] {
        TEZ_Trace(1);
        const double t = PerOp(update, kOps);
        TEZ_Trace(2);
        std::remove(env.Path("ratios-trace.out").c_str());
        return t;
    };
    const std::string against = "untraced + " + std::to_string(records) + " plain writes";
    SideBySide(
        "traced, TraceFlush PERIODIC", against.c_str(), tracedPeriodic,
        [&] { return PerOp(updateAndWrites, kOps); }, "(a write call per record)");
    PlatFileClose(scratch);
    std::remove(env.Path("ratios-writes.out").c_str());
}

// A trace of 10^6 records in the mix a session writes: API records, HLLAPI
// calls and returns, some with data.
void WriteTrace(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    TraceFileHeader header{};
    header.Version = TRACE_VERSION;
    header.SubVersion = TRACE_SUBVERSION;
    for (auto& word : header.FuncOptions) word = TRACE_OPT_DEFAULT;
    header.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    std::fwrite(&header, sizeof header, 1, f);
    const std::string data(24, 'D');
    for (uint32_t i = 0; i < 1000000 / 3; ++i) {
        const int16_t len = (i % 4 == 0) ? static_cast<int16_t>(data.size()) : 0;
        TraceRecordHeader api{
            TRACE_REC_API, static_cast<uint16_t>(8 + i % 20), 0, 0, 0, i * 10, 'A'};
        TraceRecordHeader call{TRACE_REC_HLLAPI, 24, 4, 0, len, i * 10, 'C'};
        TraceRecordHeader ret{TRACE_REC_HLLAPI, 24, 4, 0, 0, i * 10 + 1, 'R'};
        std::fwrite(&api, sizeof api, 1, f);
        std::fwrite(&call, sizeof call, 1, f);
        if (len > 0) std::fwrite(data.data(), 1, data.size(), f);
        std::fwrite(&ret, sizeof ret, 1, f);
    }
    std::fclose(f);
}

double Run(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return SecondsSince(start);
}

void ReportRow(const teztest::TestEnv& env) {
    const std::string trace = env.Path("million.out");
    WriteTrace(trace);
    const std::string teztrc = std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/teztrc";
    const std::string report = env.Path("million.txt");
    SideBySide(
        "teztrc, 10^6 records", "xxd over the same file",
        [&] { return Run("'" + teztrc + "' '" + trace + "' '" + report + "'"); },
        [&] { return Run("xxd '" + trace + "' >/dev/null"); }, "at most 1");
    std::remove(report.c_str());
    std::remove(trace.c_str());
}

void OpenRow(teztest::TestEnv& env) {
    env.SetCommValue("CommVDll", TEZ_PROVIDER_ENH);
    TEZ_Open();
    TEZ_Close(0);
    const uint32_t before = PlatTestRegistryParseCount();
    constexpr int kOpens = 20;
    for (int i = 0; i < kOpens; ++i) {
        TEZ_Open();
        TEZ_Close(0);
    }
    std::printf("| TEZ_Open, unchanged store | store parses per open | %.2f | | | at most 1 |\n",
                static_cast<double>(PlatTestRegistryParseCount() - before) / kOpens);
}

const char* const kManySessions = R"(
session A
  name S01
  size 24x80
  screen s
end
session B
  name S02
  size 24x80
  screen s
end
session C
  name S03
  size 24x80
  screen s
end
session D
  name S04
  size 24x80
  screen s
end
session E
  name S05
  size 24x80
  screen s
end
session F
  name S06
  size 24x80
  screen s
end
session G
  name S07
  size 24x80
  screen s
end
session H
  name S08
  size 24x80
  screen s
end
session I
  name S09
  size 24x80
  screen s
end
session J
  name S10
  size 24x80
  screen s
end
session K
  name S11
  size 24x80
  screen s
end
session L
  name S12
  size 24x80
  screen s
end
session M
  name S13
  size 24x80
  screen s
end
session N
  name S14
  size 24x80
  screen s
end
session O
  name S15
  size 24x80
  screen s
end
session P
  name S16
  size 24x80
  screen s
end
screen s
|  NAME [          ]
end
)";

// Allocations and frees per second of `processes` forked tasks, each
// allocating the first free session and freeing it again for `seconds`.
double AllocationRate(int processes, double seconds) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 0;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            long done = 0;
            if (TEZ_Open() == TEZ_OK) {
                const auto start = Clock::now();
                while (SecondsSince(start) < seconds) {
                    int16_t h = 0;
                    if (TEZ_SessionAllocate(&h, 0, nullptr) == TEZ_OK &&
                        TEZ_SessionDeallocate(h) == TEZ_OK)
                        ++done;
                }
                TEZ_Close(0);
            }
            const ssize_t ignored = write(pipeFds[1], &done, sizeof done);
            (void)ignored;
            _exit(0);
        }
        children.push_back(child);
    }
    close(pipeFds[1]);
    long total = 0, one = 0;
    while (read(pipeFds[0], &one, sizeof one) == sizeof one) total += one;
    close(pipeFds[0]);
    for (pid_t c : children) waitpid(c, nullptr, 0);
    return static_cast<double>(total) / seconds;
}

void AllocateRow(teztest::TestEnv& env) {
    env.SetCommValue("CommVDll", "libtezsim-pcm.so");
    teztest::SimEmulator sim(env, kManySessions);
    constexpr double kSeconds = 1.0;
    std::vector<double> one, many;
    for (int round = 0; round < 3; ++round) {
        one.push_back(AllocationRate(1, kSeconds));
        many.push_back(AllocationRate(16, kSeconds));
    }
    const Figures a = Summary(many), b = Summary(one);
    std::printf(
        "| 16 processes allocating and freeing | 1 process | %.0f / %.0f per s | %.0f / %.0f per s "
        "| %.2f / %.2f | grows with processes |\n",
        a.min, a.median, b.min, b.median, a.min / b.min, a.median / b.median);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // "trace PATH": only writes the 10^6-record trace, for profiling teztrc.
    if (only == "trace" && argc > 2) {
        WriteTrace(argv[2]);
        return 0;
    }
    std::printf(
        "| what | against | min / median | against: min / median | ratio min / median | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    if (only.empty() || only == "update") {
        teztest::TestEnv env;
        UpdateRows(env);
    }
    if (only.empty() || only == "report") {
        teztest::TestEnv env;
        ReportRow(env);
    }
    if (only.empty() || only == "open") {
        teztest::TestEnv env;
        OpenRow(env);
    }
    if (only.empty() || only == "allocate") {
        teztest::TestEnv env;
        AllocateRow(env);
    }
    return 0;
}
