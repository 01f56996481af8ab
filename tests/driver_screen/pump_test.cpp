// The driver dispatches the calling thread's window messages while it
// waits: during the pacing wait before an attention key, while it watches
// the host take a key, and once per update-status query.
#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace dstest {
namespace {

constexpr uint32_t kProbe = PLAT_WM_USER + 7;

// A window whose procedure notes, for each probe message, how many
// requests of one HLLAPI function the emulator had seen by then.
class ProbeWindow {
public:
    ProbeWindow(DriverSession& s, uint32_t function) : session_(s), function_(function) {
        current_ = this;
        window_ = PlatCreateWindow("TEZPROBE", "probe", 0, &Proc);
    }
    ~ProbeWindow() {
        PlatDestroyWindow(window_);
        current_ = nullptr;
    }
    void Post() { ASSERT_NE(PlatPostMessage(window_, kProbe, 0, 0), 0); }
    const std::vector<size_t>& seen() const { return seen_; }

private:
    static intptr_t Proc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == kProbe && current_ != nullptr)
            current_->seen_.push_back(current_->session_.sim().requests(current_->function_).size());
        return PlatDefWindowProc(window, message, wParam, lParam);
    }

    static inline ProbeWindow* current_ = nullptr;
    DriverSession& session_;
    uint32_t function_;
    uint32_t window_ = 0;
    std::vector<size_t> seen_;
};

TEST(DriverPumpTest, PacingWaitDispatchesBeforeTheKeyGoesOut) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_SEND_KEY);
    probe.Post();
    s.record().NextKeyTime = PlatTickCount() + 100;
    ASSERT_EQ(s.driver().SendKey(13, nullptr, 0, s.rec()), TEZ_OK);
    EXPECT_EQ(probe.seen(), std::vector<size_t>{0});
}

TEST(DriverPumpTest, WatchDispatchesAfterTheKeyWentOut) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_SEND_KEY);
    probe.Post();
    // No pacing pending; the host answers at once, so the keyboard stays
    // free and the driver watches it.
    ASSERT_EQ(s.driver().SendKey(27, nullptr, 0, s.rec()), TEZ_OK);
    EXPECT_EQ(probe.seen(), std::vector<size_t>{1});
}

TEST(DriverPumpTest, StatusQueryDispatchesOneMessage) {
    DriverSession s({Variant::Pcm}, kSessions);
    ProbeWindow probe(s, HLLAPI_QUERY_HOST_UPDATE);
    probe.Post();
    probe.Post();
    uint16_t status = 0;
    ASSERT_EQ(s.driver().GetPS_Status(s.rec(), &status), TEZ_OK);
    EXPECT_EQ(probe.seen(), std::vector<size_t>{0});
    ASSERT_EQ(s.driver().GetPS_Status(s.rec(), &status), TEZ_OK);
    EXPECT_EQ(probe.seen(), (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace dstest
