// The fixture of the trace tests in one process with the library and the
// PCM driver: a private environment whose "Dir" holds TEZTRACE.CFG, a
// trace file in it, and the boxes the libraries show.
#ifndef TEZ_TEST_TRACE_FIXTURE_H
#define TEZ_TEST_TRACE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim_harness.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"
#include "tez/tez.h"
#include "internal/tez_driver.h"
#include "trace_common.h"
#include "trace_reader.h"

namespace teztest {

class TraceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetProductValue("Dir", env_.Dir());
        env_.SetCommValue("TraceDir", TracePath());
        env_.SetCommValue("CommVDll",
                          std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezsim-pcm.so");
        PlatSetMsgBoxCapture(&TraceFixture::Capture, this);
    }
    void TearDown() override {
        PlatSetMsgBoxCapture(nullptr, nullptr);
        if (g_hTrace != 0) TEZ_Trace(2);
    }

    std::string TracePath() const { return env_.Path("trace.out"); }
    TraceFile Trace() const { return TraceFile::Read(TracePath()); }
    void WriteFilter(const std::string& text) const { env_.WriteFile("TEZTRACE.CFG", text); }
    // Starts the emulator and opens the library with tracing on at open.
    void OpenTraced(const char* scenario = kThreeSessions) {
        sim_ = std::make_unique<SimEmulator>(env_, scenario);
        env_.SetCommValue("Trace", "ON");
        ASSERT_EQ(TEZ_Open(), TEZ_OK);
    }

    static void Capture(void* self, const char* text, const char* caption, uint32_t style) {
        static_cast<TraceFixture*>(self)->boxes_.push_back({text, caption, style});
    }

    TestEnv env_;
    std::unique_ptr<SimEmulator> sim_;
    std::vector<Box> boxes_;
};

// The diagnostics text as the driver gives it now.
inline std::string DiagnosticsText() {
    char buffer[1000];
    const int16_t n = COMM_DetailedInfo(buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace teztest

#endif
