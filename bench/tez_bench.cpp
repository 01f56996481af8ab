// Benchmarks of the paths an automation takes on every call: the screen
// cache on a screen the host did not change (the gate's connect and one
// host-update query), a forced reload (copy, field scan, cursor), and the
// trace report over a long trace.  Run with scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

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
)";

// A task with session A allocated on a simulated emulator of its own.
class Task {
public:
    Task() {
        env_.setCommValue("CommVDll", "libtezsim-pcm.so");
        sim_ = std::make_unique<teztest::SimEmulator>(env_, kScenario);
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK)
            handle_ = 0;
    }
    ~Task() { TEZ_Close(0); }
    int16_t handle() const { return handle_; }
    const teztest::TestEnv& env() const { return env_; }

private:
    teztest::TestEnv env_;
    std::unique_ptr<teztest::SimEmulator> sim_;
    int16_t handle_ = 0;
};

Task& SharedTask() {
    static Task task;
    return task;
}

void BM_UpdateUnchangedScreen(benchmark::State& state) {
    const int16_t h = SharedTask().handle();
    if (h == 0) state.SkipWithError("no session");
    for (auto _ : state) benchmark::DoNotOptimize(TEZ_PsUpdate(h, 0));
}
BENCHMARK(BM_UpdateUnchangedScreen);

void BM_ReloadScreen(benchmark::State& state) {
    const int16_t h = SharedTask().handle();
    if (h == 0) state.SkipWithError("no session");
    SessionInfo info{};
    for (auto _ : state) {
        TEZ_PsUpdate(h, 1);
        benchmark::DoNotOptimize(TEZ_SessionQuery(h, ' ', &info));
    }
}
BENCHMARK(BM_ReloadScreen);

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

void BM_TranslateTrace(benchmark::State& state) {
    const teztest::TestEnv env;
    const std::string trace = WriteTrace(env.path("bench.out"), state.range(0));
    const std::string report = env.path("bench.txt");
    for (auto _ : state) benchmark::DoNotOptimize(TEZ_Xlate_Trace(trace.c_str(), report.c_str(), 1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TranslateTrace)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
