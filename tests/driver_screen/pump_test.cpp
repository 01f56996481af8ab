// The driver dispatches the calling thread's window messages while it
// waits: during the pacing wait before an attention key, while it watches
// the host take a key, and once per update-status query.
#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace teztest {
namespace {

constexpr uint32_t kProbe = PLAT_WM_USER + 7;

// A window whose procedure notes, for each probe message, how many
// requests of one HLLAPI function the emulator had seen by then.
class ProbeWindow {
public:
    ProbeWindow(DriverSession& s, uint32_t function) : session_(s), function_(function) {
        g_current = this;
        window_ = PlatCreateWindow("TEZPROBE", "probe", 0, &Proc);
    }
    ~ProbeWindow() {
        PlatDestroyWindow(window_);
        g_current = nullptr;
    }
    void Post() { ASSERT_NE(PlatPostMessage(window_, kProbe, 0, 0), 0); }
    const std::vector<size_t>& Seen() const { return seen_; }

private:
    static intptr_t Proc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == kProbe && g_current != nullptr)
            g_current->seen_.push_back(
                g_current->session_.Sim().Requests(g_current->function_).size());
        return PlatDefWindowProc(window, message, wParam, lParam);
    }

    static inline ProbeWindow* g_current = nullptr;
    DriverSession& session_;
    uint32_t function_;
    uint32_t window_ = 0;
    std::vector<size_t> seen_;
};

TEST(DriverPumpTest, PacingWaitDispatchesBeforeTheKeyGoesOut) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_SEND_KEY);
    probe.Post();
    s.Record().NextKeyTime = PlatTickCount() + 100;
    ASSERT_EQ(s.Driver().SendKey(13, nullptr, 0, s.Rec()), TEZ_OK);
    EXPECT_EQ(probe.Seen(), std::vector<size_t>{0});
}

TEST(DriverPumpTest, WatchDispatchesAfterTheKeyWentOut) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_SEND_KEY);
    probe.Post();
    // No pacing pending; the host answers at once, so the keyboard stays
    // free and the driver watches it.
    ASSERT_EQ(s.Driver().SendKey(27, nullptr, 0, s.Rec()), TEZ_OK);
    EXPECT_EQ(probe.Seen(), std::vector<size_t>{1});
}

TEST(DriverPumpTest, StatusQueryDispatchesOneMessage) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_QUERY_HOST_UPDATE);
    probe.Post();
    probe.Post();
    uint16_t status = 0;
    ASSERT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(probe.Seen(), std::vector<size_t>{0});
    ASSERT_EQ(s.Driver().GetPS_Status(s.Rec(), &status), TEZ_OK);
    EXPECT_EQ(probe.Seen(), (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace teztest
