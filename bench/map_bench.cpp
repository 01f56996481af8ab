// Benchmarks of the screen maps: map in and map out of a 50-field map on
// a 1920-position screen against the bare HLLAPI requests they need (one
// Copy Presentation Space for map in, one Copy String to Presentation
// Space per changed field for map out).  Each benchmark times both in
// turn and prints the ratio and the library's own share of the time.
// Run with scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_harness.h"
#include "tez/platform.h"
#include "tez/tez.h"

namespace {

constexpr int kFields = 50;
constexpr int kFieldLength = 12;
constexpr uint32_t kCopyPs = 5;
constexpr uint32_t kCopyStringToPs = 15;

// 17 rows of three 12-position input fields behind protected labels: 51
// input fields, of which the map takes the first 50.
std::string Scenario() {
    std::string text = "session A\n  name BENCH\n  size 24x80\n  screen form\nend\nscreen form\n";
    for (int row = 0; row < 17; ++row) {
        text += "|";
        for (int k = 0; k < 3; ++k) text += "]F[" + std::string(kFieldLength, 'x');
        text += "]\n";
    }
    return text + "end\n";
}

using Clock = std::chrono::steady_clock;

// A task with session A allocated, the map of its first 50 input fields,
// and the emulator's HLLAPI library for the bare requests.
class MapTask {
public:
    MapTask() : bare_(teztest::Variant::Pcm) {
        env_.SetCommValue("CommVDll", "libtezsim-pcm.so");
        sim_ = std::make_unique<teztest::SimEmulator>(env_, Scenario());
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK) {
            handle_ = 0;
            return;
        }
        uint16_t count = 0;
        uint32_t block = 0;
        if (TEZ_PsGetMap(handle_, &count, &block) != TEZ_OK) {
            handle_ = 0;
            return;
        }
        const auto* fields = static_cast<const MapEntry*>(PlatMemLock(block));
        std::vector<MapEntry> chosen;
        for (uint16_t k = 0; k < count && chosen.size() < kFields; ++k)
            if ((fields[k].MapStatus & 0x20) == 0)
                chosen.push_back(
                    MapEntry{fields[k].MapPos, 0, TEZ_MAP_IN | TEZ_MAP_OUT, kFieldLength});
        PlatMemUnlock(block);
        PlatMemFree(block);
        map_.resize(sizeof(ScreenMap) + chosen.size() * sizeof(MapEntry));
        const auto n = static_cast<uint16_t>(chosen.size());
        std::memcpy(map_.data(), &n, sizeof n);
        std::memcpy(map_.data() + sizeof n, chosen.data(), chosen.size() * sizeof(MapEntry));
        for (const MapEntry& e : chosen) positions_.push_back(e.MapPos + 1u);
        char name[4] = {'A', 0, 0, 0};
        uint32_t length = 4, rc = 0;
        bare_.Call(1, name, length, rc);
    }
    ~MapTask() { TEZ_Close(0); }

    int16_t Handle() const { return handle_; }
    ScreenMap* Map() { return reinterpret_cast<ScreenMap*>(map_.data()); }
    const std::vector<uint32_t>& Positions() const { return positions_; }

    void BareCopy(std::string& screen) {
        uint32_t length = static_cast<uint32_t>(screen.size()), rc = 0;
        bare_.Call(kCopyPs, screen.data(), length, rc);
    }
    void BarePut(uint32_t position, std::string& text) {
        uint32_t length = static_cast<uint32_t>(text.size()), rc = position;
        bare_.Call(kCopyStringToPs, text.data(), length, rc);
    }

private:
    teztest::TestEnv env_;
    std::unique_ptr<teztest::SimEmulator> sim_;
    teztest::HllapiLibrary bare_;
    int16_t handle_ = 0;
    std::vector<uint8_t> map_;
    std::vector<uint32_t> positions_;
};

MapTask& SharedTask() {
    static MapTask task;
    return task;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Report(benchmark::State& state, Clock::duration tez, Clock::duration bare) {
    const double t = Seconds(tez), b = Seconds(bare);
    const double n = static_cast<double>(state.iterations());
    state.counters["tez_us"] = t / n * 1e6;
    state.counters["bare_us"] = b / n * 1e6;
    state.counters["ratio"] = b > 0 ? t / b : 0;
    state.counters["library_share"] = t > 0 ? (t - b) / t : 0;
}

// Map in of a screen the host has changed (the cache is reloaded): against
// one bare Copy Presentation Space.
void BmMapinAgainstOneCopy(benchmark::State& state) {
    MapTask& task = SharedTask();
    if (task.Handle() == 0) {
        state.SkipWithError("no session");
        return;
    }
    std::string record(kFields * kFieldLength, ' ');
    std::string screen(1920, ' ');
    Clock::duration tez{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TEZ_PsUpdate(task.Handle(), 1);
        uint16_t length = static_cast<uint16_t>(record.size());
        benchmark::DoNotOptimize(TEZ_PsMapin(task.Handle(), task.Map(), record.data(), &length, 0));
        const auto t1 = Clock::now();
        task.BareCopy(screen);
        const auto t2 = Clock::now();
        tez += t1 - t0;
        bare += t2 - t1;
    }
    Report(state, tez, bare);
}
BENCHMARK(BmMapinAgainstOneCopy)->Unit(benchmark::kMicrosecond);

// Map out of a record whose every field changed: against one bare Copy
// String to Presentation Space per field.
void BmMapoutAgainstOnePutPerField(benchmark::State& state) {
    MapTask& task = SharedTask();
    if (task.Handle() == 0) {
        state.SkipWithError("no session");
        return;
    }
    std::string records[2] = {std::string(kFields * kFieldLength, 'a'),
                              std::string(kFields * kFieldLength, 'b')};
    std::string value(kFieldLength, 'c');
    Clock::duration tez{}, bare{};
    int turn = 0;
    for (auto _ : state) {
        std::string& record = records[turn ^= 1];
        const auto t0 = Clock::now();
        uint16_t length = static_cast<uint16_t>(record.size());
        benchmark::DoNotOptimize(
            TEZ_PsMapout(task.Handle(), task.Map(), record.data(), &length, TEZ_FIELD_COMPARE));
        const auto t1 = Clock::now();
        for (uint32_t position : task.Positions()) task.BarePut(position, value);
        const auto t2 = Clock::now();
        tez += t1 - t0;
        bare += t2 - t1;
    }
    Report(state, tez, bare);
}
BENCHMARK(BmMapoutAgainstOnePutPerField)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
