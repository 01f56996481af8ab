// The API trace records of the session calls: the gate writes the caller's
// number with the session letter once its checks have passed, allocation
// writes its own record 5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../trace/trace_reader.h"
#include "fixture.h"

namespace {

class SessionTrace : public teztest::TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        if (HasFatalFailure()) return;
        Env().SetProductValue("Dir", Env().Dir());
        Env().SetCommValue("TraceDir", Env().Path("trace.out"));
    }
    void TearDown() override {
        TEZ_Trace(2);
        TaskTest::TearDown();
    }

    // Starts tracing; API records written from now on are Since().
    void Start() {
        const int16_t r = TEZ_Trace(1);
        ASSERT_TRUE(r == TEZ_OK || r == TEZ_TRACE_PARTIAL) << r;
        ASSERT_NE(g_hTrace, 0u);
        skip_ = teztest::TraceFile::Read(Env().Path("trace.out")).Api().size();
    }

    // "number:letter" of each API record since Start, with data lengths
    // other than 0 shown as "+n".
    std::vector<std::string> Since() const {
        const auto api = teztest::TraceFile::Read(Env().Path("trace.out")).Api();
        std::vector<std::string> out;
        for (size_t k = skip_; k < api.size(); ++k) {
            std::string s = std::to_string(api[k].h.FuncNo) + ":" + api[k].h.Tag;
            if (!api[k].data.empty()) s += "+" + std::to_string(api[k].data.size());
            out.push_back(s);
        }
        return out;
    }

    size_t skip_ = 0;
};

using Records = std::vector<std::string>;

TEST_F(SessionTrace, AllocationWritesRecordFiveOnly) {
    Start();
    int16_t handle = 0;
    ASSERT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "B"), TEZ_OK);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, TEZ_ALLOCATE_SHORT_NAME, "Z"), TEZ_ERR_NO_SHORT_NAME);
    EXPECT_EQ(TEZ_SessionAllocate(&handle, 9, nullptr), TEZ_ERR_BAD_MODE);
    EXPECT_EQ(Since(), (Records{"5: ", "5: ", "5: "}));
}

TEST_F(SessionTrace, GateWritesTheCallersNumberWithTheLetter) {
    const int16_t a = Allocate('A');
    const int16_t c = Allocate('C');
    Start();
    SessionRecord* record = nullptr;
    ASSERT_EQ(GetandVerify_Session(c, &record, TEZ_GATE_PLAIN, 8), TEZ_OK);
    ASSERT_EQ(GetandVerify_Session(a, &record, TEZ_GATE_PLAIN, 0), TEZ_OK);
    EXPECT_EQ(TEZ_PsUpdate(a, 0), 0);
    SessionInfo info{};
    EXPECT_EQ(TEZ_SessionQuery(c, ' ', &info), TEZ_OK);
    EXPECT_EQ(TEZ_SessionQuery(0, 'A', &info), TEZ_OK);
    EXPECT_EQ(TEZ_SetPs(c, "XY", 2), TEZ_OK);
    EXPECT_EQ(TEZ_SessionDeallocate(a), TEZ_OK);
    EXPECT_EQ(Since(), (Records{"8:C", "7:A", "7:C", "43:C", "6:A"}));
}

// A refused handle writes nothing; a failing connect comes after the
// record.
TEST_F(SessionTrace, RefusedCallsWriteNothing) {
    const int16_t a = Allocate('A');
    Record(a)->OwnerProcess = PlatProcessId() + 1;
    Start();
    SessionRecord* record = nullptr;
    EXPECT_EQ(GetandVerify_Session(0, &record, TEZ_GATE_PLAIN, 8), TEZ_ERR_BAD_HANDLE);
    EXPECT_EQ(GetandVerify_Session(2, &record, TEZ_GATE_PLAIN, 8), TEZ_ERR_NOT_ALLOCATED);
    EXPECT_EQ(GetandVerify_Session(a, &record, TEZ_GATE_PLAIN, 8), TEZ_ERR_NOT_OWNER);
    EXPECT_TRUE(Since().empty());
    Record(a)->OwnerProcess = PlatProcessId();
    Sim().FailCall(HLLAPI_CONNECT_PS, 1, 1);
    EXPECT_EQ(GetandVerify_Session(a, &record, TEZ_GATE_PLAIN, 8), TEZ_ERR_HLLAPI);
    EXPECT_EQ(Since(), Records{"8:A"});
}

}  // namespace
