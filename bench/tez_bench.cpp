// Benchmarks of the paths an automation takes on every call: the screen
// cache on a screen the host did not change (the gate's connect and one
// host-update query), a forced reload (copy, field scan, cursor), the trace
// report over a long trace, the screen search and match beyond the refresh
// against a plain byte loop, and what a wait costs and how soon it sees the
// host's answer.  Run with scripts/bench.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "sim_harness.h"
#include "tez/platform.h"
#include "internal/tez_records.h"
#include "tez/tez_compat.h"
#include "internal/trace_format.h"

namespace {

const char* const kScenario = R"(
session A
  name BENCH
  size 24x80
  screen form
end
screen form
|  NAME [          ] CITY [          ] CODE [    ]
|  ]protected text ^bright text [          ]
end
session W
  name WIDE
  size 27x132
  screen wide
end
session B
  name ANSWERS
  size 24x80
  screen quick
end
screen wide
|  ACCOUNT SUMMARY            ]REGION [    ] BRANCH [      ] PERIOD [       ]
|  ]NUMBER    NAME                           BALANCE          STATUS
|  ]00012345  SMITH JOHN                     12,345.67        OPEN
|  ]00012346  MILLER ANNE                     8,001.00        CLOSED
|  ]00012347  JONES PETER                      -120.50        OVERDRAWN
|  ]00012348  BROWN MARY                     99,999.99        OPEN
|
|  COMMAND ===>[                                                                     ]
end
screen quick
  on @E -> quick lock 100
|  READY [    ]
end
screen busy
  oia 91 0x20
|  WORKING
end
)";

// A task with session A allocated on a simulated emulator of its own.
class Task {
public:
    Task() {
        env_.SetCommValue("CommVDll", "libtezsim-pcm.so");
        sim_ = std::make_unique<teztest::SimEmulator>(env_, kScenario);
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK) handle_ = 0;
    }
    ~Task() { TEZ_Close(0); }
    int16_t Handle() const { return handle_; }
    const teztest::TestEnv& Env() const { return env_; }
    teztest::SimEmulator& Sim() const { return *sim_; }

private:
    teztest::TestEnv env_;
    std::unique_ptr<teztest::SimEmulator> sim_;
    int16_t handle_ = 0;
};

Task& SharedTask() {
    static Task task;
    return task;
}

void BmUpdateUnchangedScreen(benchmark::State& state) {
    const int16_t h = SharedTask().Handle();
    if (h == 0) state.SkipWithError("no session");
    for (auto _ : state) benchmark::DoNotOptimize(TEZ_PsUpdate(h, 0));
}
BENCHMARK(BmUpdateUnchangedScreen);

void BmReloadScreen(benchmark::State& state) {
    const int16_t h = SharedTask().Handle();
    if (h == 0) state.SkipWithError("no session");
    SessionInfo info{};
    for (auto _ : state) {
        TEZ_PsUpdate(h, 1);
        benchmark::DoNotOptimize(TEZ_SessionQuery(h, ' ', &info));
    }
}
BENCHMARK(BmReloadScreen);

// A trace of state.range(0) API records, each with an HLLAPI call and return.
std::string WriteTrace(const std::string& path, int64_t records) {
    FILE* f = std::fopen(path.c_str(), "wb");
    TraceFileHeader header{};
    header.Version = TRACE_VERSION;
    for (auto& word : header.FuncOptions) word = TRACE_OPT_DEFAULT;
    header.DataLimit = TRACE_DATA_LIMIT_DEFAULT;
    std::fwrite(&header, sizeof header, 1, f);
    for (int64_t i = 0; i < records; ++i) {
        TraceRecordHeader api{TRACE_REC_API, 17, 0, 0, 0, static_cast<uint32_t>(i * 10), 'A'};
        TraceRecordHeader call{TRACE_REC_HLLAPI, 24, 0, 0, 0, 0, 'C'};
        TraceRecordHeader ret{TRACE_REC_HLLAPI, 24, 0, 0, 0, 0, 'R'};
        std::fwrite(&api, sizeof api, 1, f);
        std::fwrite(&call, sizeof call, 1, f);
        std::fwrite(&ret, sizeof ret, 1, f);
    }
    std::fclose(f);
    return path;
}

void BmTranslateTrace(benchmark::State& state) {
    const teztest::TestEnv env;
    const std::string trace = WriteTrace(env.Path("bench.out"), state.range(0));
    const std::string report = env.Path("bench.txt");
    for (auto _ : state)
        benchmark::DoNotOptimize(TEZ_Xlate_Trace(trace.c_str(), report.c_str(), 1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BmTranslateTrace)->Arg(1000)->Arg(10000);

// ---------------------------------------------- screen search and match

// A session of the shared task by letter, allocated on first use.
int16_t SessionOf(char letter) {
    SharedTask();
    static int16_t handles[26] = {};
    int16_t& h = handles[letter - 'A'];
    const char name[2] = {letter, 0};
    if (h == 0 && TEZ_SessionAllocate(&h, 1, name) != TEZ_OK) h = 0;
    return h;
}

SessionRecord* RecordOf(int16_t handle) {
    SessionRecord* record = nullptr;
    return GetandVerify_Session(handle, &record, TEZ_GATE_ANY_OWNER, 0) == TEZ_OK ? record
                                                                                  : nullptr;
}

// Microseconds a run of f over a batch of `calls` runs.
template <class F>
double BatchMicros(F&& f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) f();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

// The fastest of `rounds` batches of f, in microseconds a run: the figure
// least disturbed by the rest of the machine.
template <class F>
double FastestMicros(F&& f, int rounds = 30, int calls = 100) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) best = std::min(best, BatchMicros(f, calls));
    return best;
}

// The same for two calls measured in alternating batches, so that both
// meet the same load of the machine.
template <class F, class G>
std::pair<double, double> FastestPair(F&& f, G&& g, int rounds = 60, int calls = 50) {
    double bestF = 1e300, bestG = 1e300;
    for (int r = 0; r < rounds; ++r) {
        bestF = std::min(bestF, BatchMicros(f, calls));
        bestG = std::min(bestG, BatchMicros(g, calls));
    }
    return {bestF, bestG};
}

// The plain search: every candidate position, byte by byte.
int PlainFind(const uint8_t* buffer, int length, const char* text, int textLength) {
    for (int k = 0; k + textLength <= length; ++k) {
        int j = 0;
        while (j < textLength && buffer[k + j] == static_cast<uint8_t>(text[j])) ++j;
        if (j == textLength) return k + 1;
    }
    return 0;
}

// TEZ_PsScan of a text that is not on the 3564-position screen: the call,
// the gate and refresh alone (TEZ_PsQuery), and the plain loop over the
// same cached bytes; "beyond_refresh_ratio" = (scan - refresh) / loop,
// target at most 2.
void BmScanMissingTextBeyondRefresh(benchmark::State& state) {
    const int16_t h = SessionOf('W');
    SessionRecord* record = RecordOf(h);
    if (h == 0 || record == nullptr) {
        state.SkipWithError("no wide session");
        return;
    }
    const char text[] = "NOT ON THIS SCREEN";
    const auto length = static_cast<uint16_t>(sizeof text - 1);
    PsQueryInfo info{};
    double scan = 0, refresh = 0, loop = 0;
    volatile int sink = 0;
    for (auto _ : state) {
        std::tie(scan, refresh) = FastestPair(
            [&] {
                uint16_t row = 1, col = 1;
                benchmark::DoNotOptimize(TEZ_PsScan(h, text, length, &row, &col, 0));
            },
            [&] { benchmark::DoNotOptimize(TEZ_PsQuery(h, &info)); });
        loop = FastestMicros(
            [&] { sink = PlainFind(record->PsBuffer, record->PsLength, text, length); });
    }
    (void)sink;
    state.counters["beyond_refresh_us"] = scan - refresh;
    state.counters["scan_us"] = scan;
    state.counters["refresh_us"] = refresh;
    state.counters["plain_loop_us"] = loop;
    state.counters["beyond_refresh_ratio"] = (scan - refresh) / loop;
}
BENCHMARK(BmScanMissingTextBeyondRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

// TEZ_PsMatch of 8 items (the last one matches), against the gate and
// refresh alone and a plain loop comparing the same texts at the same
// places; the same ratio as above.  The difference of the two calls lies
// within the noise of the emulator's answers, so the library's own item
// test (8 anchored TEZ_BuffScan on the cached copy) is also set against
// the loop: "item_test_ratio".
void BmMatch8ItemsBeyondRefresh(benchmark::State& state) {
    const int16_t h = SessionOf('W');
    SessionRecord* record = RecordOf(h);
    if (h == 0 || record == nullptr) {
        state.SkipWithError("no wide session");
        return;
    }
    MatchItem items[8] = {
        {"SUMMARY", 7, 1, 3},  {"NUMBERS", 7, 2, 4},  {"SMITH X", 7, 3, 14}, {"MILLERS", 7, 4, 14},
        {"JONES  ", 7, 5, 14}, {"BROWNIE", 7, 6, 14}, {"COMMAND", 7, 9, 1},  {"ACCOUNT", 7, 1, 3},
    };
    MatchRequest request{8, 0, items};
    uint16_t positions[8];
    for (int i = 0; i < 8; ++i)
        positions[i] = static_cast<uint16_t>((items[i].Row - 1) * 132 + items[i].Col);
    PsQueryInfo info{};
    double match = 0, refresh = 0, loop = 0, itemTest = 0;
    volatile int sink = 0;
    for (auto _ : state) {
        std::tie(match, refresh) =
            FastestPair([&] { benchmark::DoNotOptimize(TEZ_PsMatch(h, &request, 0)); },
                        [&] { benchmark::DoNotOptimize(TEZ_PsQuery(h, &info)); });
        loop = FastestMicros(
            [&] {
                int matched = 0;
                for (int i = 0; i < 8 && matched == 0; ++i) {
                    const uint8_t* at = record->PsBuffer + positions[i] - 1;
                    int j = 0;
                    while (j < items[i].TextLength &&
                           at[j] == static_cast<uint8_t>(items[i].Text[j]))
                        ++j;
                    if (j == items[i].TextLength) matched = i + 1;
                }
                sink = matched;
            },
            30, 10000);
        itemTest = FastestMicros(
            [&] {
                int matched = 0;
                for (int i = 0; i < 8 && matched == 0; ++i) {
                    uint16_t start = positions[i];
                    if (TEZ_BuffScan(record->PsBuffer,
                                     static_cast<uint16_t>(positions[i] + items[i].TextLength - 1),
                                     items[i].Text, items[i].TextLength, &start, 0) == TEZ_FOUND)
                        matched = i + 1;
                }
                sink = matched;
            },
            30, 10000);
    }
    (void)sink;
    state.counters["beyond_refresh_us"] = match - refresh;
    state.counters["item_test_us"] = itemTest;
    state.counters["item_test_ratio"] = itemTest / loop;
    state.counters["matched_item"] = request.MatchedItem;
    state.counters["match_us"] = match;
    state.counters["refresh_us"] = refresh;
    state.counters["plain_loop_us"] = loop;
    state.counters["beyond_refresh_ratio"] = (match - refresh) / loop;
}
BENCHMARK(BmMatch8ItemsBeyondRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------- waiting

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds the emulator process has used (from /proc).
double EmulatorCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A 2-second TEZ_PsWait on a host that stays busy: the share of one core
// the application used ("app_cpu_percent", target under 5), and the
// emulator's share for the polls it answered.
void BmWaitCpuOnBusyHost(benchmark::State& state) {
    const int16_t h = SessionOf('B');
    if (h == 0) {
        state.SkipWithError("no session");
        return;
    }
    SharedTask().Sim().SetScreen('B', "busy");
    TEZ_PsSetWait(h, 2, 0, 0, 0);
    double appPercent = 0, emulatorPercent = 0;
    int16_t result = 0;
    for (auto _ : state) {
        SharedTask().Sim().ClearLog();
        const double cpu = CpuSeconds();
        const double emulator = EmulatorCpuSeconds(SharedTask().Sim().Pid());
        const auto start = std::chrono::steady_clock::now();
        result = TEZ_PsWait(h);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        appPercent = 100.0 * (CpuSeconds() - cpu) / wall.count();
        emulatorPercent =
            100.0 * (EmulatorCpuSeconds(SharedTask().Sim().Pid()) - emulator) / wall.count();
    }
    state.counters["result"] = result;
    state.counters["polls"] = static_cast<double>(SharedTask().Sim().Requests(13).size());
    state.counters["app_cpu_percent"] = appPercent;
    state.counters["emulator_cpu_percent"] = emulatorPercent;
    SharedTask().Sim().SetScreen('B', "quick");
}
BENCHMARK(BmWaitCpuOnBusyHost)->Iterations(1)->Unit(benchmark::kMillisecond);

// Enter on a host that answers after 100 ms: how long after that answer
// TEZ_PsWait returns (target under 2 ms), the median and the worst of 10
// keys.
void BmWaitAnswerDelay(benchmark::State& state) {
    const int16_t h = SessionOf('B');
    if (h == 0) {
        state.SkipWithError("no session");
        return;
    }
    constexpr double kAnswerMs = 100;
    constexpr int kKeys = 10;
    TEZ_PsSetWait(h, 10, 0, 0, 0);
    // The driver paces an attention key after the host is seen free; the
    // loop sleeps past that before each key.
    TEZ_PsTWait(h);
    double late[kKeys] = {};
    for (auto _ : state) {
        for (int k = 0; k < kKeys; ++k) {
            // Past the driver's pacing of attention keys.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto start = std::chrono::steady_clock::now();
            if (TEZ_PsSendKey(h, 13, 0) != TEZ_OK || TEZ_PsWait(h) != TEZ_WAIT_READY) {
                state.SkipWithError("the key was not answered");
                return;
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            late[k] = took.count() - kAnswerMs;
        }
        std::sort(std::begin(late), std::end(late));
    }
    state.counters["late_ms_median"] = (late[kKeys / 2 - 1] + late[kKeys / 2]) / 2;
    state.counters["late_ms_worst"] = late[kKeys - 1];
}
BENCHMARK(BmWaitAnswerDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
