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
        env.setProductValue("Dir", env.dir());
        env.setCommValue("TraceDir", tracePath());
        env.setCommValue("CommVDll", std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libtezsim-pcm.so");
        PlatSetMsgBoxCapture(&TraceFixture::capture, this);
    }
    void TearDown() override {
        PlatSetMsgBoxCapture(nullptr, nullptr);
        if (g_hTrace != 0) TEZ_Trace(2);
    }

    std::string tracePath() const { return env.path("trace.out"); }
    TraceFile trace() const { return TraceFile::read(tracePath()); }
    void writeFilter(const std::string& text) const { env.writeFile("TEZTRACE.CFG", text); }
    // Starts the emulator and opens the library with tracing on at open.
    void openTraced(const char* scenario = kThreeSessions) {
        sim = std::make_unique<SimEmulator>(env, scenario);
        env.setCommValue("Trace", "ON");
        ASSERT_EQ(TEZ_Open(), TEZ_OK);
    }

    static void capture(void* self, const char* text, const char* caption, uint32_t style) {
        static_cast<TraceFixture*>(self)->boxes.push_back({text, caption, style});
    }

    TestEnv env;
    std::unique_ptr<SimEmulator> sim;
    std::vector<Box> boxes;
};

// The diagnostics text as the driver gives it now.
inline std::string diagnosticsText() {
    char buffer[1000];
    const int16_t n = COMM_DetailedInfo(buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace teztest

#endif
