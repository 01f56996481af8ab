// The key timings as settings: "KeyPacing" opens a window of its length
// when the host is seen free again, "KeyWatch" bounds the watch after an
// attention key; absent or unreadable values keep the defaults.
#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace teztest {
namespace {

// Wait requests after the Send Key of the last call.
size_t PollsAfterKey(const std::vector<uint32_t>& f) {
    size_t polls = 0;
    for (size_t i = f.size(); i > 0 && f[i - 1] != HLLAPI_SEND_KEY; --i) polls += f[i - 1] == 4u;
    return polls;
}

Setup WithTimings(const std::string& pacing, const std::string& watch) {
    Setup setup;
    setup.values = {{"KeyPacing", pacing}, {"KeyWatch", watch}};
    return setup;
}

TEST(DriverPacingTest, WatchOfZeroPollsTheKeyboardOnceMore) {
    DriverSession s(WithTimings("0", "0"), kSessions);
    // Answered at once: the keyboard never locks.  One poll finds it free;
    // after the first pause between polls the watch has ended.
    ASSERT_EQ(s.Driver().SendKey(27, nullptr, 0, s.Rec()), TEZ_OK);
    const std::vector<uint32_t> f = s.Functions();
    EXPECT_EQ(f[1], static_cast<uint32_t>(HLLAPI_SEND_KEY));
    const size_t polls = PollsAfterKey(f);
    EXPECT_GE(polls, 1u);
    EXPECT_LE(polls, 2u);
    EXPECT_EQ(s.Record().HostBusy, 0);
    EXPECT_EQ(s.Sim().State('A').rfind("screen next", 0), 0u);
}

struct TimingCase {
    std::string pacing, watch;
    uint32_t windowAtMost;  // the pacing window opened after a busy answer
};
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << "KeyPacing \"" << c.pacing << "\" KeyWatch \"" << c.watch << "\"";
}

class PacingWindowTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(PacingWindowTest, OpensTheConfiguredWindow) {
    const TimingCase& c = GetParam();
    DriverSession s(WithTimings(c.pacing, c.watch), kSessions + OiaScreen(88, 0x20));
    s.Sim().SetScreen('A', "oia");
    EXPECT_EQ(s.Driver().IsKeyboardLocked(s.Rec()), 1);
    s.Sim().SetScreen('A', "main");
    EXPECT_EQ(s.Driver().IsKeyboardLocked(s.Rec()), 0);
    const uint32_t now = PlatTickCount();
    EXPECT_LE(s.Record().NextKeyTime - now, c.windowAtMost);
}

INSTANTIATE_TEST_SUITE_P(DriverPacing, PacingWindowTest,
                         ::testing::Values(TimingCase{"0", "0", 0}, TimingCase{"40", "0", 40},
                                           TimingCase{"x", "x", 165}, TimingCase{"", "", 165},
                                           TimingCase{"99999999", "-1", 60000}));

// Send Key requests the emulator had seen when the probe message came.
DriverSession* g_session = nullptr;
std::vector<size_t> g_seen;
constexpr uint32_t kProbe = PLAT_WM_USER + 9;

intptr_t ProbeProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kProbe && g_session != nullptr)
        g_seen.push_back(g_session->Sim().Requests(HLLAPI_SEND_KEY).size());
    return PlatDefWindowProc(window, message, wParam, lParam);
}

TEST(DriverPacingTest, TimeBeyondTheWindowIsNotWaitedFor) {
    // 100 ms ahead lies within the default window but beyond one of 30 ms:
    // the key goes out at once, and the message waiting is dispatched only
    // while the driver watches the keyboard after the key.
    DriverSession s(WithTimings("30", "50"), kSessions);
    g_session = &s;
    g_seen.clear();
    const uint32_t window = PlatCreateWindow("TEZPACEPROBE", "probe", 0, &ProbeProc);
    ASSERT_NE(PlatPostMessage(window, kProbe, 0, 0), 0);
    s.Record().NextKeyTime = PlatTickCount() + 100;
    EXPECT_EQ(s.Driver().SendKey(27, nullptr, 0, s.Rec()), TEZ_OK);
    PlatDestroyWindow(window);
    g_session = nullptr;
    EXPECT_EQ(g_seen, std::vector<size_t>{1});
}

}  // namespace
}  // namespace teztest
