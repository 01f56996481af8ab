// A task on a simulated emulator in either driver build: the library is
// loaded from a runtime directory of its own whose active driver is the
// build under test, session A (24x80) or W (27x132) is allocated, and the
// test sees the library's calls, the session's record and the emulator's
// request log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim_harness.h"
#include "tez/tez_compat.h"
#include "variant_runtime.h"

namespace teztest {

// HLLAPI function numbers in the emulator's log.
enum : uint32_t {
    kSendKey = 3,
    kCopyPs = 5,
    kQueryCursor = 7,
    kCopyOia = 13,
    kCopyStringToPs = 15,
    kSetCursor = 40
};

// The library's exports, looked up in the loaded copy.
struct Api {
    explicit Api(const VariantRuntime& rt);
#define SCREENOPS_API(name) decltype(&::name) name;
// clang-format off (the formatter lays this list out differently on each run)
#define SCREENOPS_CALLS(X)  \
    X(TEZ_Open)             \
    X(TEZ_Close)            \
    X(TEZ_SessionAllocate)  \
    X(GetandVerify_Session) \
    X(TEZ_PsUpdate)         \
    X(TEZ_PsGetCursor)      \
    X(TEZ_PsSetCursor)      \
    X(TEZ_PsGetStatusLine)  \
    X(TEZ_PsQuery)          \
    X(TEZ_PsLockedStatus)   \
    X(TEZ_PsScan)           \
    X(TEZ_PsMatch)          \
    X(TEZ_PsSetWait)        \
    X(TEZ_PsTWait)          \
    X(TEZ_PsWait)           \
    X(TEZ_PsSendKey)        \
    X(TEZ_Confirm)          \
    X(TEZ_PsPutData)        \
    X(UpdatePSifNecessary)
    // clang-format on
    SCREENOPS_CALLS(SCREENOPS_API)
#undef SCREENOPS_API
};

// Session A (24x80, lock time 150 ms) shows screen "main" first: cursor at
// row 2, column 1 (index 81); row 1 "MAIN MENU    HELLO WORLD"; row 2
// "AB", a NUL, "C" and an input field; row 24 "LAST", ending in "XY".
// Screens "oia2", "oia7", "oia14", "oia15" and "oia17" show the OIA state
// whose decoded status they name (15: free, the host still active).
// Session W (27x132) shows "wide" with its cursor at row 2, column 1.
// The other screens are described where the tests use them.
std::string Scenario();

class ScreenOpsTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override;
    void TearDown() override;

    const Api& Tez() const { return *api_; }
    SimEmulator& Sim() const { return *sim_; }
    // Allocates a session by letter (A is allocated by SetUp).
    int16_t Allocate(char letter);
    SessionRecord* Record(int16_t handle) const;
    // The host shows a screen now; the cache has seen it, the log is clear.
    void Show(const std::string& screen, char letter = 'A');
    // Session A's emulator state ("screen NAME keyboard ... cursor N").
    std::string State(char letter = 'A') const { return Sim().State(letter); }
    int SimCursor(char letter = 'A') const;
    // Each Send Key's keystrokes since the log was cleared.
    std::vector<std::string> KeysSent() const;

    int16_t handle_ = 0;
    SessionRecord* record_ = nullptr;

private:
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<VariantRuntime> rt_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<SimEmulator> sim_;
    bool open_ = false;
};

// Milliseconds since a start.
class Stopwatch {
public:
    long long Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

#define SCREENOPS_VARIANTS(suite)                                     \
    INSTANTIATE_TEST_SUITE_P(                                         \
        Builds, suite, ::testing::Values(Variant::Pcm, Variant::Non), \
        [](const auto& tested) { return tested.param == Variant::Pcm ? "PCM" : "NON"; })

}  // namespace teztest
