// A task of the library, loaded with the driver build under test from a
// runtime directory of its own, on a simulated emulator; the application's
// own window, whose procedure runs what a test gives it while the library
// waits in a hand-over.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "sim_harness.h"
#include "tez/platform.h"
#include "tez/tez.h"
#include "internal/platform_hooks.h"
#include "internal/tez_driver.h"
#include "variant_runtime.h"

namespace teztest {

// Session A (24x80, an input field at row 2) and session B, both hosts.
inline constexpr const char* kSessions = R"(
session A
  name HOSTA
  title "SESSIONA"
  screen main
end
session B
  name HOSTB
  title "SESSIONB"
  screen main
end
screen main
  on @3 -> done
|USER [        ]
end
screen done
|GOODBYE
end
)";

// The calls of the loaded library and driver.
struct Api {
    int16_t (*Open)();
    int16_t (*Close)(uint16_t);
    int16_t (*CloseTask)(uint16_t, uint16_t);
    int16_t (*Allocate)(int16_t*, uint16_t, const char*);
    int16_t (*Deallocate)(int16_t);
    int16_t (*InternalDeallocate)(int16_t, uint16_t);
    int16_t (*Query)(int16_t, char, SessionInfo*);
    int16_t (*Gate)(int16_t, SessionRecord**, uint16_t, uint16_t);
    int16_t (*Emulation)(int16_t, uint16_t);
    int16_t (*EndEmulation)(int16_t, uint16_t);
    int16_t (*GetEmulatorHandle)(int16_t, uint32_t*);
    int16_t (*EmulatorState)(int16_t, uint16_t*, uint16_t);
    int16_t (*Hllapi)(int16_t, uint16_t, char*, uint16_t*);
    int16_t (*ExtendedError)(int16_t, ErrorInfo*);
    int32_t (*Yield)();
    int16_t (*Version)(VersionInfo*);
    int16_t (*ActivateEmulator)(SessionRecord*);
    int16_t (*DriverEmulatorState)(char, uint16_t, uint16_t*);
    uint32_t (*FindEmulatorWindow)(char, uint32_t*);
    PlatWndProc EmuProc;
    PlatWndProc FrameProc;
};

struct Box {
    std::string text, caption;
};

// Settings of a task: the driver build, the emulator kind, extra driver
// values and the scenario.
struct TaskSetup {
    Variant variant = Variant::Pcm;
    int kind = 1;
    std::vector<std::pair<std::string, std::string>> values;
    std::string scenario = kSessions;
    bool ownWindow = true;  // the application makes a window of its own first
};

class Task {
public:
    explicit Task(const TaskSetup& setup);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    const Api& LoadedApi() const { return api_; }
    SimEmulator& Sim() { return *sim_; }
    TestEnv& Env() { return env_; }
    Variant CurrentVariant() const { return setup_.variant; }
    bool Pcm() const { return setup_.variant == Variant::Pcm; }
    // Where the option byte follows the short name in the build's records.
    size_t OptionAt() const { return Pcm() ? 4 : 1; }

    // Opens the library; false when it does not open.
    int16_t Open();
    // Allocates the session with this letter; the request log is cleared.
    int16_t Allocate(char letter);
    SessionRecord* Record(int16_t handle) const;
    uint8_t SharedStatus(int16_t handle);
    const SharedSessionTable& Table();

    // The application's own window; `onUser` runs for a posted WM_USER.
    uint32_t OwnWindow() const { return own_; }
    void PostToOwnWindow(std::function<void()> action);
    std::vector<Box> boxes;

    // The function numbers of the logged requests.
    std::vector<uint32_t> Functions() const;

private:
    static intptr_t OwnProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static void Capture(void* self, const char* text, const char* caption, uint32_t);

    TaskSetup setup_;
    TestEnv env_;
    std::unique_ptr<SimEmulator> sim_;
    std::unique_ptr<VariantRuntime> rt_;
    Api api_{};
    bool opened_ = false;
    uint32_t own_ = 0;
    uint32_t view_ = 0;
    SharedSessionTable* table_ = nullptr;
    std::deque<std::function<void()>> actions_;  // stable while one runs
};

// A task of one emulator kind on the default scenario.
inline TaskSetup KindSetup(Variant variant, int kind) {
    TaskSetup setup;
    setup.variant = variant;
    setup.kind = kind;
    return setup;
}

// A kind 1 task in a build with session A allocated and its window known;
// the request log starts empty.
class SessionATest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        task_ = std::make_unique<Task>(KindSetup(GetParam(), 1));
        ASSERT_EQ(T().Open(), TEZ_OK);
        handle_ = T().Allocate('A');
        ASSERT_EQ(T().LoadedApi().GetEmulatorHandle(handle_, &window_), TEZ_OK);
        ASSERT_NE(window_, 0u);
        T().Sim().ClearLog();
    }
    Task& T() { return *task_; }
    const Api& LoadedApi() { return task_->LoadedApi(); }

    std::unique_ptr<Task> task_;
    int16_t handle_ = 0;
    uint32_t window_ = 0;
};

// Test names for the variant parameter, and for a variant with a case
// that has a name.
std::string VariantName(const testing::TestParamInfo<Variant>& info);
template <class Case>
std::string CaseName(const testing::TestParamInfo<std::tuple<Variant, Case>>& info) {
    return std::string(std::get<0>(info.param) == Variant::Pcm ? "Pcm_" : "Non_") +
           std::get<1>(info.param).name;
}

inline uint16_t Word16(const std::string& data, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1])
                                                                      << 8);
}

}  // namespace teztest
