// Benchmarks of match lists: TEZ_MatchList over 200 entries of 8 anchored
// texts on a screen the host did not change, against a plain loop making
// the same comparisons on the same screen copy (and the entries' scans
// alone against that loop); and loading that list file.  The ratios are
// printed as counters.  Run with scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "sim_harness.h"
#include "tez/platform.h"
#include "tez/tez_compat.h"

namespace {

constexpr int kEntries = 200;
constexpr int kItems = 8;
constexpr int kTextLength = 8;

const char* const kScenario = R"(
session A
  name BENCH
  size 24x80
  screen busy
end
screen busy
|ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOP
|QRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz012345
|  NAME [          ] CITY [          ] CODE [    ]
end
)";

std::string Digits(unsigned v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

// A task with session A on an emulator of its own, and a list of 200
// entries whose 8 texts stand on the screen but the last of each, which
// differs in its last byte: every entry is compared in full, none matches.
class ListTask {
public:
    ListTask() {
        env_.SetCommValue("CommVDll", "libtezsim-pcm.so");
        sim_ = std::make_unique<teztest::SimEmulator>(env_, kScenario);
        if (TEZ_Open() != TEZ_OK || TEZ_SessionAllocate(&handle_, 1, "A") != TEZ_OK) return;
        if (GetandVerify_Session(handle_, &record_, TEZ_GATE_ANY_OWNER, 0) != TEZ_OK) return;
        UpdatePSifNecessary(record_);
        screen_.assign(reinterpret_cast<const char*>(record_->PsBuffer), record_->PsLength);
        std::string text = "200 V02    \r\n";
        for (int e = 0; e < kEntries; ++e) {
            text += "00" + ("E" + Digits(static_cast<unsigned>(e), 7));
            for (int k = 0; k < kItems; ++k) {
                const unsigned at =
                    static_cast<unsigned>((e * 7 + k * 17) % (160 - kTextLength)) + 1;
                std::string item = screen_.substr(at - 1, kTextLength);
                if (k == kItems - 1) item.back() = '#';
                text += Digits(at, 5) + Digits(kTextLength, 2) + item;
            }
            text += "\r\n";
        }
        path_ = env_.WriteFile("bench.lst", text);
        if (TEZVB_UpdateList(path_.c_str()) != TEZ_OK) return;
        if (TEZ_LoadMatchList(path_.c_str(), &list_, TEZ_LIST_TABLE2) != kEntries) return;
        ready_ = true;
    }
    ~ListTask() {
        if (list_ != 0) TEZ_UnLoadMatchList(&list_);
        TEZ_Close(0);
    }
    ListTask(const ListTask&) = delete;
    ListTask& operator=(const ListTask&) = delete;

    bool Ready() const { return ready_; }
    int16_t Handle() const { return handle_; }
    uint32_t List() const { return list_; }
    const std::string& Path() const { return path_; }
    const SessionRecord* Record() const { return record_; }

    // The same anchored comparisons by hand: blank equal to NUL, stop at
    // the first text that differs.
    int PlainLoop(const ScanList* entries) const {
        const auto* screen = record_->PsBuffer;
        for (int e = 0; e < kEntries; ++e) {
            const ScanList& entry = entries[e];
            bool all = true;
            for (uint16_t k = 0; k < entry.ItemCount && all; ++k) {
                const ScanItem& item = entry.Items[k];
                const uint8_t* at = screen + item.StartIndex - 1;
                for (uint16_t j = 0; j < item.TextLength; ++j) {
                    const uint8_t t = static_cast<uint8_t>(item.Text[j]), b = at[j];
                    if (t != b && !((t == ' ' && b == 0) || (t == 0 && b == ' '))) {
                        all = false;
                        break;
                    }
                }
            }
            if (all) return e + 1;
        }
        return 0;
    }

    const ScanList* Entries() const {
        return reinterpret_cast<const ScanList*>(static_cast<const uint8_t*>(PlatMemLock(list_)) +
                                                 18);
    }

private:
    teztest::TestEnv env_;
    std::unique_ptr<teztest::SimEmulator> sim_;
    int16_t handle_ = 0;
    SessionRecord* record_ = nullptr;
    std::string screen_, path_;
    uint32_t list_ = 0;
    bool ready_ = false;
};

ListTask& Shared() {
    static ListTask task;
    return task;
}

// Seconds per run of the plain loop, over as many runs as the benchmark made.
double PlainSeconds(const ListTask& task, int64_t runs) {
    const ScanList* entries = task.Entries();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t r = 0; r < runs; ++r) benchmark::DoNotOptimize(task.PlainLoop(entries));
    PlatMemUnlock(task.List());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(runs);
}

void BmMatchListUnchangedScreen(benchmark::State& state) {
    ListTask& task = Shared();
    if (!task.Ready()) state.SkipWithError("no list");
    char* name = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(TEZ_MatchList(task.Handle(), task.List(), nullptr, &name, 0));
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["times_plain_loop"] = each / PlainSeconds(task, state.iterations());
}
BENCHMARK(BmMatchListUnchangedScreen);

// The entries' scans alone, on the cached screen, without the session call.
void BmEntryScansOnly(benchmark::State& state) {
    ListTask& task = Shared();
    if (!task.Ready()) state.SkipWithError("no list");
    auto* entries = const_cast<ScanList*>(task.Entries());
    const SessionRecord* record = task.Record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int found = 0;
        for (int e = 0; e < kEntries && found == 0; ++e)
            if (TEZ_ScanExtended(record->PsBuffer, record->PsLength, &entries[e], 0x46) ==
                TEZ_FOUND)
                found = e + 1;
        benchmark::DoNotOptimize(found);
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    PlatMemUnlock(task.List());
    state.counters["times_plain_loop"] = each / PlainSeconds(task, state.iterations());
}
BENCHMARK(BmEntryScansOnly);

void BmLoadMatchList200(benchmark::State& state) {
    ListTask& task = Shared();
    if (!task.Ready()) state.SkipWithError("no list");
    for (auto _ : state) {
        uint32_t list = 0;
        benchmark::DoNotOptimize(TEZ_LoadMatchList(task.Path().c_str(), &list, TEZ_LIST_TABLE2));
        TEZ_UnLoadMatchList(&list);
    }
}
BENCHMARK(BmLoadMatchList200);

}  // namespace

BENCHMARK_MAIN();
