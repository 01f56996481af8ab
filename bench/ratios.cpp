// The library's own cost, side by side with what it stands on, in one run:
// each row runs its two sides in the same rounds (in turn, the order
// changing from round to round) and prints min and median of each side and
// of the ratio of the two in each round.  Figures only; nothing is asserted.
//
//   update        TEZ_PsUpdate on an unchanged screen against the bare
//                 Connect + Query Host Update through an in-process HLLAPI
//                 provider that answers at once (no lock, no log)
//   scan          TEZ_PsScan for a text at position 883 against the same
//                 requests and memmem over the program's own screen copy
//   maps          map in, map out and check map of N fields against the
//                 same requests and the copies of the N fields
//   traced        the same call traced (TraceFlush PERIODIC, and EVERY)
//                 against untraced
//   report        teztrc over a trace of 10^6 records, written by a traced
//                 program, against xxd over the same file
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
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
constexpr int kSamples = 3;  // per side and round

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

// Both sides in the same rounds, then one row: each side's min / median
// and the min / median of the per-round ratio.
void SideBySide(const std::string& what, const std::string& against,
                const std::function<double()>& a, const std::function<double()>& b,
                const char* goal) {
    std::vector<double> as, bs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        // The best of a few samples of each side, taken in turn, so that a
        // sample the scheduler interrupted does not make the round's ratio.
        double ta = 1e30, tb = 1e30;
        for (int sample = 0; sample < kSamples; ++sample) {
            if ((round + sample) % 2 == 0) {
                ta = std::min(ta, a());
                tb = std::min(tb, b());
            } else {
                tb = std::min(tb, b());
                ta = std::min(ta, a());
            }
        }
        as.push_back(ta);
        bs.push_back(tb);
        ratios.push_back(ta / tb);
    }
    const Figures fa = Summary(as), fb = Summary(bs), r = Summary(ratios);
    std::printf("| %s | %s | %s / %s | %s / %s | %.2f / %.2f | %s |\n", what.c_str(),
                against.c_str(), Unit(fa.min).c_str(), Unit(fa.median).c_str(),
                Unit(fb.min).c_str(), Unit(fb.median).c_str(), r.min, r.median, goal);
    std::fflush(stdout);
}

// The instant provider's entries, for the bare requests and its screen.
using HllapiFn = void(uint32_t*, char*, uint32_t*, uint32_t*);
using SetScreenFn = void(const unsigned char*, uint32_t);

uint32_t Hllapi(HllapiFn* entry, uint32_t function, char* data, uint32_t length, uint32_t rc = 0) {
    entry(&function, data, &length, &rc);
    return rc;
}

constexpr int kScreen = 1920;
constexpr int kMapFields = 200, kMapFieldLength = 8;
constexpr int kScanAt = 883;
constexpr char kScanText[] = "NEEDLE";

// 200 unprotected fields of 8 positions (attribute byte 0xC0 at 1, 10,
// ...), the text at position 883 inside one of them.
std::vector<unsigned char> BenchScreen() {
    std::vector<unsigned char> screen(kScreen, 'x');
    for (int k = 0; k < kMapFields; ++k)
        screen[static_cast<size_t>(k * (kMapFieldLength + 1))] = 0xC0;
    for (int i = 0; i < kScreen; ++i)
        if (screen[static_cast<size_t>(i)] == 'x')
            screen[static_cast<size_t>(i)] = static_cast<unsigned char>('a' + i % 23);
    std::memcpy(&screen[kScanAt - 1], kScanText, sizeof kScanText - 1);
    return screen;
}

// A task on the instant provider with session A allocated on the bench
// screen.
class ProviderTask {
public:
    explicit ProviderTask(teztest::TestEnv& env) : env_(env) {
        env_.SetCommValue("CommVDll", TEZ_INSTANT_PROVIDER);
        provider_ = dlopen(TEZ_INSTANT_PROVIDER, RTLD_NOW | RTLD_LOCAL);
        if (provider_ == nullptr) return;
        entry_ = reinterpret_cast<HllapiFn*>(dlsym(provider_, "hllapi"));
        auto* setScreen = reinterpret_cast<SetScreenFn*>(dlsym(provider_, "instant_set_screen"));
        if (entry_ == nullptr || setScreen == nullptr) return;
        screen_ = BenchScreen();
        setScreen(screen_.data(), kScreen);
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK) handle_ = 0;
        // The program's own copy, as Copy Presentation Space gives it
        // (attribute bytes as blanks).
        for (unsigned char& c : screen_)
            if (c >= 0xC0) c = ' ';
    }
    ~ProviderTask() {
        TEZ_Close(0);
        if (provider_ != nullptr) dlclose(provider_);
    }
    bool Ready() const { return handle_ != 0 && entry_ != nullptr; }
    int16_t Handle() const { return handle_; }
    const unsigned char* Copy() const { return screen_.data(); }
    // What a call needs of the emulator when the screen did not change.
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
    std::vector<unsigned char> screen_;
};

// A map of the first n fields of the bench screen, for map in and out.
std::vector<uint8_t> MapOf(int n) {
    std::vector<uint8_t> map(sizeof(ScreenMap) + static_cast<size_t>(n) * sizeof(MapEntry));
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(map.data(), &count, sizeof count);
    auto* entries = TezScreenMapEntries(reinterpret_cast<ScreenMap*>(map.data()));
    for (int k = 0; k < n; ++k)
        entries[k] = MapEntry{static_cast<uint16_t>(k * (kMapFieldLength + 1) + 1), 0xC0,
                              TEZ_MAP_IN | TEZ_MAP_OUT, kMapFieldLength};
    return map;
}

// Operations per round of the single-call rows.
constexpr int kOps = 20000;

void ScanRow(ProviderTask& task) {
    const int16_t h = task.Handle();
    auto scan = [h] {
        uint16_t row = 1, col = 1;
        TEZ_PsScan(h, kScanText, sizeof kScanText - 1, &row, &col, 0);
    };
    const unsigned char* copy = task.Copy();
    auto bare = [&] {
        task.BareUpdate();
        const void* found = memmem(copy, kScreen, kScanText, sizeof kScanText - 1);
        asm volatile("" : : "r"(found) : "memory");
    };
    SideBySide(
        "TEZ_PsScan, text at 883", "Connect + Query Host Update + memmem",
        [&] { return PerOp(scan, kOps); }, [&] { return PerOp(bare, kOps); }, "at most 1.5");
}

// Per field: map in, map out (unchanged record: compared, nothing
// written) and check map of n fields, against the cache's two requests
// and the copies or compares of the n fields in the program's own copy.
void MapRows(ProviderTask& task) {
    const int16_t h = task.Handle();
    const unsigned char* copy = task.Copy();
    std::vector<char> record(kMapFields * kMapFieldLength), own(record.size());
    for (const int n : {10, 50, 100, 200}) {
        std::vector<uint8_t> mapBytes = MapOf(n);
        auto* map = reinterpret_cast<ScreenMap*>(mapBytes.data());
        const int ops = 40000 / n;
        const double perField = 1.0 / n;
        auto bareCopies = [&] {
            task.BareUpdate();
            for (int k = 0; k < n; ++k)
                std::memcpy(&own[static_cast<size_t>(k * kMapFieldLength)],
                            copy + k * (kMapFieldLength + 1) + 1, kMapFieldLength);
            asm volatile("" : : "r"(own.data()) : "memory");
        };
        auto bareCompares = [&] {
            task.BareUpdate();
            int same = 0;
            for (int k = 0; k < n; ++k)
                same += std::memcmp(&own[static_cast<size_t>(k * kMapFieldLength)],
                                    copy + k * (kMapFieldLength + 1) + 1, kMapFieldLength) == 0;
            asm volatile("" : : "r"(same) : "memory");
        };
        auto mapin = [&] {
            uint16_t length = static_cast<uint16_t>(n * kMapFieldLength);
            TEZ_PsMapin(h, map, record.data(), &length, 0);
        };
        auto mapout = [&] {
            uint16_t length = static_cast<uint16_t>(n * kMapFieldLength);
            TEZ_PsMapout(h, map, record.data(), &length, TEZ_FIELD_COMPARE);
        };
        auto check = [&] {
            uint16_t mismatches = 0;
            TEZ_PsCheckMap(h, map, &mismatches, 0);
        };
        uint16_t length = static_cast<uint16_t>(n * kMapFieldLength);
        if (const int16_t r = TEZ_PsMapin(h, map, record.data(), &length, 0); r != 0)
            std::printf("(map in of %d fields answered %d)\n", n, r);
        const std::string fields = std::to_string(n) + " fields, per field";
        SideBySide(
            "map in, " + fields, "the requests + the field copies",
            [&] { return PerOp(mapin, ops) * perField; },
            [&] { return PerOp(bareCopies, ops) * perField; }, "linear in N");
        SideBySide(
            "map out (unchanged), " + fields, "the requests + the field compares",
            [&] { return PerOp(mapout, ops) * perField; },
            [&] { return PerOp(bareCompares, ops) * perField; }, "linear in N");
        SideBySide(
            "check map, " + fields, "the requests + the field compares",
            [&] { return PerOp(check, ops) * perField; },
            [&] { return PerOp(bareCompares, ops) * perField; }, "linear in N");
    }
}

void TracedRows(teztest::TestEnv& env, ProviderTask& task);

void UpdateRows(teztest::TestEnv& env, const std::string& only) {
    ProviderTask task(env);
    if (!task.Ready()) {
        std::printf("| update | (the provider task did not start) |\n");
        return;
    }
    if (only == "scan") return ScanRow(task);
    if (only == "maps") return MapRows(task);
    if (only == "traced") return TracedRows(env, task);
    const int16_t h = task.Handle();
    auto update = [h] { TEZ_PsUpdate(h, 0); };
    SideBySide(
        "TEZ_PsUpdate, unchanged screen", "bare Connect + Query Host Update",
        [&] { return PerOp(update, kOps); },
        [&] { return PerOp([&] { task.BareUpdate(); }, kOps); }, "at most 2");
    if (only == "update") return;
    ScanRow(task);
    MapRows(task);
    TracedRows(env, task);
}

// TEZ_PsUpdate traced (both flush settings) against untraced, and against
// as many plain writes as a traced call makes records.
void TracedRows(teztest::TestEnv& env, ProviderTask& task) {
    const int16_t h = task.Handle();
    auto update = [h] { TEZ_PsUpdate(h, 0); };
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

// Records in a trace file (the header, then each record and its data).
long CountRecords(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    long count = 0;
    TraceFileHeader header{};
    TraceRecordHeader record{};
    if (std::fread(&header, sizeof header, 1, f) == 1)
        while (std::fread(&record, sizeof record, 1, f) == 1) {
            ++count;
            if (record.DataLen > 0 && std::fseek(f, record.DataLen, SEEK_CUR) != 0) break;
        }
    std::fclose(f);
    return count;
}

// A traced program's trace of at least 10^6 records: the calls of an
// automation on an unchanged screen (update, cursor, scan, map in of ten
// fields), traced with data, on the instant provider.
long WriteTrace(teztest::TestEnv& env, const std::string& path) {
    ProviderTask task(env);
    if (!task.Ready()) return 0;
    env.SetProductValue("Dir", env.Dir());
    env.SetCommValue("TraceDir", path);
    env.SetCommValue("TraceFlush", "PERIODIC");
    env.WriteFile("TEZTRACE.CFG", "Buffer\r\n");
    const int16_t h = task.Handle();
    std::vector<uint8_t> mapBytes = MapOf(10);
    std::vector<char> record(10 * kMapFieldLength);
    auto calls = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TEZ_PsUpdate(h, i % 50 == 0 ? 1 : 0);
            uint16_t row = 0, col = 0;
            TEZ_PsGetCursor(h, &row, &col);
            row = col = 1;
            TEZ_PsScan(h, kScanText, sizeof kScanText - 1, &row, &col, 0);
            uint16_t length = static_cast<uint16_t>(record.size());
            TEZ_PsMapin(h, reinterpret_cast<ScreenMap*>(mapBytes.data()), record.data(), &length,
                        0);
        }
    };
    TEZ_Trace(1);
    calls(1000);
    TEZ_Trace(2);
    const long sample = CountRecords(path);
    if (sample <= 0) return 0;
    std::remove(path.c_str());
    TEZ_Trace(1);
    calls(static_cast<int>(1000000 / sample + 1) * 1000);
    TEZ_Trace(2);
    return CountRecords(path);
}

double Run(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return SecondsSince(start);
}

void ReportRow(teztest::TestEnv& env) {
    const std::string trace = env.Path("million.out");
    const long records = WriteTrace(env, trace);
    if (records == 0) {
        std::printf("| report | (no trace was written) |\n");
        return;
    }
    const std::string teztrc = std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/teztrc";
    const std::string report = env.Path("million.txt");
    SideBySide(
        "teztrc, a traced program's " + std::to_string(records) + " records",
        "xxd over the same file",
        [&] { return Run("'" + teztrc + "' '" + trace + "' '" + report + "'"); },
        [&] { return Run("xxd '" + trace + "' >/dev/null"); }, "at most 1");
    std::remove(report.c_str());
    std::remove(trace.c_str());
}

void OpenRow(teztest::TestEnv& env) {
    env.SetCommValue("CommVDll", TEZ_INSTANT_PROVIDER);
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

int Main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // "trace PATH": only writes the 10^6-record trace, for profiling teztrc.
    if (only == "trace" && argc > 2) {
        teztest::TestEnv env;
        return WriteTrace(env, argv[2]) > 0 ? 0 : 1;
    }
    std::printf(
        "| what | against | min / median | against: min / median | ratio min / median | goal |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    if (only.empty() || only == "update" || only == "scan" || only == "maps" || only == "traced") {
        teztest::TestEnv env;
        UpdateRows(env, only);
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

}  // namespace

int main(int argc, char** argv) { return teztest::RunMain("tez_ratios", Main, argc, argv); }
