// Fault injection over the library's main paths: open, allocate two
// sessions, refresh the cached screen after a host update (a screen with
// more fields than a new field table holds), force a reload, write a trace
// comment, close, and translate the trace.  First the nth allocation of the
// platform's memory service fails, for n = 1, 2, ... until none is left to
// fail; then the kth HLLAPI request answers each published error code.
// Every step returns a documented code, the shared table is clean after
// the close, a screen the library reports as loaded is the host's, and the
// next run of the path works as a run without faults.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "internal/hllapi.h"
#include "internal/platform_hooks.h"
#include "internal/tez_records.h"
#include "sim_harness.h"
#include "tez/tez.h"
#include "tez/tez_compat.h"
#include "tez/teztrc.h"
#include "variant_runtime.h"

namespace {

using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

std::string Fields() {
    std::string row = "|";
    for (int i = 0; i < 26; ++i) row += "[X]";
    return row + "\n";
}

const std::string kScenario =
    "session A\n  size 24x80\n  lock 0\n  screen one\nend\n"
    "session B\n  size 24x80\n  lock 0\n  screen one\nend\n"
    "screen one\n|FIRST [    ]\nend\n"
    "screen two\n|SECOND SCREEN\n" +
    Fields() + Fields() + Fields() + Fields() + "end\n";

// The codes of the published table (tez/tez_codes.h) that are failures.
bool IsDocumentedFailure(int16_t r) {
    static const std::set<int16_t> kCodes{
        TEZ_ERR_HLLAPI,         TEZ_ERR_NO_MEMORY,  TEZ_ERR_NOT_OPEN,      TEZ_ERR_VENDOR_DLL,
        TEZ_ERR_VENDOR_ENTRY,   TEZ_ERR_NO_SESSION, TEZ_ERR_NO_LONG_NAME,  TEZ_ERR_NO_SHORT_NAME,
        TEZ_ERR_BAD_HANDLE,     TEZ_ERR_NOT_OWNER,  TEZ_ERR_NOT_ALLOCATED, TEZ_ERR_BUSY,
        TEZ_ERR_TABLE_FULL,     TEZ_ERR_TIMEOUT,    TEZ_ERR_INHIBITED,     TEZ_ERR_WINDOW_SERVICES,
        TEZ_ERR_EMULATION_STATE};
    return kCodes.contains(r);
}

// The results of one run of the path.
struct PathRun {
    int16_t open = 0, allocateA = 0, allocateB = 0, refresh = 0, gate = 0, reload = 0, comment = 0,
            close = 0, report = 0;
    bool screenIsTheHosts = true;  // checked when the refresh and the gate succeeded

    bool operator==(const PathRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PathRun& r) {
    return out << "open " << r.open << " allocate " << r.allocateA << "/" << r.allocateB
               << " refresh " << r.refresh << " gate " << r.gate << " reload " << r.reload
               << " comment " << r.comment << " close " << r.close << " report " << r.report
               << (r.screenIsTheHosts ? "" : " stale screen");
}

// The library in a runtime directory of its own with the platform's test
// build, tracing from the open on, and the report generator beside it.
class Path {
public:
    Path(TestEnv& env, SimEmulator& sim)
        : env_(env), sim_(sim), rt_(env.Path("rt"), Variant::Pcm, TEZ_HOOKS_PLATFORM) {
        env.SetCommValue("CommVDll", rt_.HllapiLibrary());
        env.SetProductValue("Dir", env.Dir());
        env.SetCommValue("TraceDir", env.Path("trace.out"));
        env.SetCommValue("Trace", "ON");
        env.WriteFile("TEZTRACE.CFG", "Function 5 RD\nFunction 10 RDlx12\n");
        const std::string runtime = std::string(std::getenv("TEZ_RUNTIME_DIR")) + "/libteztrc32.so";
        std::filesystem::copy_file(runtime, rt_.Dir() + "/libteztrc32.so");
        report_ = dlopen((rt_.Dir() + "/libteztrc32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (report_ == nullptr) throw std::runtime_error(dlerror());
        rt_.Fn<void(PlatMsgBoxCapture, void*)>("PlatSetMsgBoxCapture")(&Path::IgnoreBox, nullptr);
        void* view = nullptr;
        view_ = rt_.Fn<uint32_t(const char*, uint32_t, void**)>("PlatShmAttach")(
            "tezsessiontable", sizeof(SharedSessionTable), &view);
        table_ = static_cast<const SharedSessionTable*>(view);
        if (table_ == nullptr) throw std::runtime_error("no session table");
    }
    ~Path() {
        rt_.Fn<void(PlatMsgBoxCapture, void*)>("PlatSetMsgBoxCapture")(nullptr, nullptr);
        rt_.Fn<void(uint32_t)>("PlatShmDetach")(view_);
        dlclose(report_);
    }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    PathRun Run() {
        PathRun r;
        sim_.SetScreen('A', "one");
        r.open = rt_.Fn<int16_t()>("TEZ_Open")();
        int16_t a = 0, b = 0;
        const auto allocate =
            rt_.Fn<int16_t(int16_t*, uint16_t, const char*)>("TEZ_SessionAllocate");
        r.allocateA = allocate(&a, TEZ_ALLOCATE_SHORT_NAME, "A");
        r.allocateB = allocate(&b, TEZ_ALLOCATE_FIRST_FREE, nullptr);
        sim_.SetScreen('A', "two");
        const auto query = rt_.Fn<int16_t(int16_t, char, SessionInfo*)>("TEZ_SessionQuery");
        SessionInfo info{};
        r.refresh = query(a, ' ', &info);
        SessionRecord* record = nullptr;
        r.gate = rt_.Fn<int16_t(int16_t, SessionRecord**, uint16_t, uint16_t)>(
            "GetandVerify_Session")(a, &record, TEZ_GATE_PLAIN, 0);
        if (r.refresh == TEZ_OK && r.gate == TEZ_OK)
            r.screenIsTheHosts = HoldsTheHostsScreen(*record);
        rt_.Fn<int16_t(int16_t, uint16_t)>("TEZ_PsUpdate")(a, 1);
        r.reload = query(a, ' ', &info);
        r.comment = rt_.Fn<int16_t(const char*)>("TEZ_TraceComment")("fault injection");
        r.close = rt_.Fn<int16_t(uint16_t)>("TEZ_Close")(0);
        const auto xlate = reinterpret_cast<int16_t (*)(const char*, const char*, uint32_t)>(
            dlsym(report_, "TEZ_Xlate_Trace"));
        r.report =
            xlate(env_.Path("trace.out").c_str(), env_.Path("report.txt").c_str(), TEZTRC_SUMMARY);
        std::filesystem::remove(env_.Path("report.txt"));
        return r;
    }

    // After a close: every entry free and owned by no process.
    void ExpectTableClean() const {
        const int16_t allocated = table_->Header.AllocatedCount;  // packed fields by value
        EXPECT_EQ(allocated, 0);
        for (const SharedSessionEntry& e : table_->Entries) {
            const uint8_t status = e.Status;
            const uint32_t owner = e.OwnerProcess;
            EXPECT_EQ(status, TEZ_STATUS_FREE) << e.ShortName;
            EXPECT_EQ(owner, 0u) << e.ShortName;
        }
    }

    void FailAllocation(uint32_t nth) const {
        rt_.Fn<void(uint32_t)>("PlatTestFailAllocation")(nth);
    }
    uint32_t Allocations() const { return rt_.Fn<uint32_t()>("PlatTestAllocationCount")(); }

private:
    // The cached screen shows the host's text (attribute bytes aside).
    bool HoldsTheHostsScreen(const SessionRecord& record) const {
        std::string host = sim_.ScreenText('A');
        std::erase(host, '\n');
        if (record.PsLength != host.size()) return false;
        for (size_t i = 0; i < host.size(); ++i)
            if (host[i] != ' ' && record.PsBuffer[i] != static_cast<uint8_t>(host[i])) return false;
        return true;
    }

    static void IgnoreBox(void*, const char*, const char*, uint32_t) {}

    TestEnv& env_;
    SimEmulator& sim_;
    teztest::VariantRuntime rt_;
    void* report_ = nullptr;
    uint32_t view_ = 0;
    const SharedSessionTable* table_ = nullptr;
};

const PathRun kClean{};

TEST(MemoryFaults, EachAllocationFailureIsReportedAndLeavesNothingHalfMade) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    Path path(env, sim);
    ASSERT_EQ(path.Run(), kClean);
    uint32_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        path.FailAllocation(n);
        const PathRun r = path.Run();
        const bool injected = path.Allocations() >= n;
        path.FailAllocation(0);
        EXPECT_EQ(r.open, TEZ_OK);
        EXPECT_EQ(r.comment, TEZ_OK);
        EXPECT_EQ(r.close, TEZ_OK);
        EXPECT_EQ(r.report, TEZTRC_OK);
        EXPECT_TRUE(r.screenIsTheHosts) << r;
        int failures = 0;
        for (int16_t code : {r.allocateA, r.allocateB, r.refresh, r.gate, r.reload}) {
            EXPECT_TRUE(code == TEZ_OK || code == TEZ_ERR_NO_MEMORY ||
                        code == TEZ_ERR_NOT_ALLOCATED)
                << r;
            failures += code == TEZ_ERR_NO_MEMORY ? 1 : 0;
        }
        if (injected)
            EXPECT_GE(failures, 1) << "a failed allocation was reported as success: " << r;
        else EXPECT_EQ(r, kClean);
        path.ExpectTableClean();
        EXPECT_EQ(path.Run(), kClean) << "the run after";
        if (!injected || n == 100 || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 6u);  // three blocks for each session and the field table's growth
}

class HllapiFaults : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HllapiFaults, EachRequestFailingIsReportedAndTheNextRunWorks) {
    const uint32_t code = GetParam();
    TestEnv env;
    SimEmulator sim(env, kScenario);
    Path path(env, sim);
    ASSERT_EQ(path.Run(), kClean);  // the first open on the machine lists the sessions
    sim.ClearLog();
    ASSERT_EQ(path.Run(), kClean);
    const size_t requests = sim.Requests().size();
    ASSERT_GT(requests, 10u);
    for (uint32_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " answers " + std::to_string(code));
        sim.ClearLog();
        sim.FailCall(0, k, code);
        const PathRun r = path.Run();
        sim.ClearFaults();
        uint32_t function = 0;
        for (const auto& q : sim.Requests())
            if (q.injected) function = q.function;
        ASSERT_NE(function, 0u) << "no request failed";
        SCOPED_TRACE("function " + std::to_string(function));
        for (int16_t result :
             {r.open, r.allocateA, r.allocateB, r.refresh, r.gate, r.reload, r.close})
            EXPECT_TRUE(result == TEZ_OK || IsDocumentedFailure(result)) << r;
        EXPECT_TRUE(r.comment == TEZ_OK) << r;
        // A failed open leaves the trace it started being written (the
        // next close ends it), and a trace being written is not translated.
        EXPECT_TRUE(r.report == TEZTRC_OK ||
                    (r.open != TEZ_OK && r.report == TEZTRC_ERR_TRACE_OPEN))
            << r;
        // Connect and the copies answer 4 and 5 when they have connected or
        // copied on a busy or inhibited session; an injected answer does
        // neither, so the screen is not checked then.
        const bool doneDespiteCode = (function == HLLAPI_CONNECT_PS || function == HLLAPI_COPY_PS ||
                                      function == HLLAPI_COPY_PS_TO_STRING) &&
                                     (code == HLLAPI_RC_BUSY || code == HLLAPI_RC_INHIBITED);
        if (!doneDespiteCode) {
            EXPECT_TRUE(r.screenIsTheHosts) << r;
        }
        path.ExpectTableClean();
        EXPECT_EQ(path.Run(), kClean) << "the run after";
        if (::testing::Test::HasFailure()) break;
    }
}

// The return codes of the published interface that report a failure.
INSTANTIATE_TEST_SUITE_P(PublishedCodes, HllapiFaults,
                         ::testing::Values(HLLAPI_RC_NOT_CONNECTED, HLLAPI_RC_PARAMETER_ERROR,
                                           HLLAPI_RC_BUSY, HLLAPI_RC_INHIBITED,
                                           HLLAPI_RC_DATA_ERROR, HLLAPI_RC_BAD_POSITION,
                                           HLLAPI_RC_NO_PRIOR_START, HLLAPI_RC_SYSTEM_ERROR,
                                           HLLAPI_RC_NOT_SUPPORTED, HLLAPI_RC_UNAVAILABLE),
                         [](const auto& p) { return "Code" + std::to_string(p.param); });

}  // namespace
