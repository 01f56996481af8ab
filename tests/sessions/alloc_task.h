// One task of the concurrency test: opens the library, then allocates and
// frees sessions in a loop by every mode, counting in memory shared with the
// other tasks how many tasks hold each session.  Returns 0, or the step that
// went wrong.
#pragma once
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "alloc_counters.h"
#include "tez/platform.h"
#include "internal/tez_records.h"
#include "tez/tez_compat.h"

namespace teztest {

constexpr const char* kLetters[] = {"A", "B", "C"};
constexpr const char* kLongNames[] = {"PRODCICS                        ",
                                      "TESTTSO                         ",
                                      "WIDE                            "};

inline int Fail(int step, int code) {
    std::fprintf(stderr, "worker %d: step %d gave %d\n", static_cast<int>(getpid()), step, code);
    return step;
}

inline int RunTask(AllocCounters* counters, int iterations, int seed) {
    void* view = nullptr;
    if (PlatShmAttach("tezsessiontable", sizeof(SharedSessionTable), &view) == 0) return 5;
    const auto* table = static_cast<const SharedSessionTable*>(view);
    if (const int16_t r = TEZ_Open(); r != TEZ_OK) return Fail(6, r);
    const uint32_t me = PlatProcessId();

    for (int i = 0; i < iterations; ++i) {
        const int pick = (i + seed) % 3;
        const uint16_t mode = static_cast<uint16_t>((i * 7 + seed) % 3);
        const char* name = mode == TEZ_ALLOCATE_LONG_NAME ? kLongNames[pick] : kLetters[pick];
        int16_t handle = 0;
        const int16_t r = TEZ_SessionAllocate(&handle, mode, name);
        if (r == TEZ_ERR_NO_SESSION) continue;
        if (r != TEZ_OK) return Fail(7, r);
        std::atomic_ref<int32_t> holders(counters->holders[handle]);
        if (holders.fetch_add(1) != 0) std::atomic_ref<int32_t>(counters->violations).fetch_add(1);
        std::atomic_ref<int32_t>(counters->allocations).fetch_add(1);
        if (table->Entries[handle - 1].OwnerProcess != me)
            std::atomic_ref<int32_t>(counters->violations).fetch_add(1);
        if (const int16_t u = TEZ_PsUpdate(handle, 0); u < 0) return Fail(8, u);
        holders.fetch_sub(1);
        // Every fifth session is left for the close to free.
        if (i % 5 == 4) {
            if (const int16_t c = TEZ_Close(0); c != TEZ_OK) return Fail(9, c);
            if (const int16_t o = TEZ_Open(); o != TEZ_OK) return Fail(10, o);
        } else if (const int16_t d = TEZ_SessionDeallocate(handle); d != TEZ_OK) {
            return Fail(11, d);
        }
    }
    if (const int16_t c = TEZ_Close(0); c != TEZ_OK) return Fail(12, c);
    return 0;
}

}  // namespace teztest
