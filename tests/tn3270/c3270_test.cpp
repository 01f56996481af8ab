// c3270, the x3270 family's interactive terminal, against tezhost as a
// user drives it: in a pseudo-terminal (script(1) makes it), with the
// keys a terminal sends (F3 as xterm's escape sequence, Return for
// Enter, the escape key ^] and an action at c3270's prompt for Attn and
// SysReq).  PF3 on a screen without fields, a key on a screen that
// arrived late without one, Attn, SysReq; each screen's text must appear
// in what c3270 draws, and each one only comes when the host read the key
// before it right.
// Skips without c3270 or script.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host_harness.h"
#include "sim_harness.h"
#include "sysio.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sysio = tezsim::sysio;

// Each screen's text on a row of its own, so c3270 draws it as one run
// of characters over blanks.  The early screen has an Enter rule of its
// own: only the late screen's rule leads to "ANSWEREDLATE".
constexpr const char* kScenario = R"(
session A
  screen notice
  lock 50
end
screen notice
  on @3 if 1,1 = "OK" -> menu
  on @3 -> wrong
|  NOTICEWITHOUTFIELDS
end
screen menu
  after 300 -> late
  on @E -> wrong
|
|
|
|
|MENUSCREEN [   ]
end
screen late
  on @E -> answered
|
|
|
|
|
|
|
|
|LATESCREEN [   ]
end
screen answered
  on @A@Q -> attn
|
|
|
|
|
|
|
|
|
|
|
|
|ANSWEREDLATE
end
screen attn
  on @A@H -> sysreq
|
|
|ATTNRECEIVED
end
screen sysreq
|
|
|
|
|
|
|
|SYSREQRECEIVED
end
screen wrong
|WRONGANSWER
end
)";

// c3270 in a pty of 30 rows and 100 columns, talking to `address`.
class C3270 {
public:
    C3270(const teztest::TestEnv& env, const std::string& address) {
        const std::string command = "stty rows 30 cols 100; exec c3270 -model 3278-2 " + address;
        std::string error;
        child_ = sysio::Spawn(
            {"env", "TERM=xterm", "HOME=" + env.Dir(), "script", "-qfc", command, "/dev/null"},
            error);
        if (child_.pid <= 0) ADD_FAILURE() << error;
    }
    ~C3270() { sysio::Stop(child_); }
    C3270(const C3270&) = delete;
    C3270& operator=(const C3270&) = delete;

    // Reads what c3270 draws until `text` appears (bounded); false then.
    bool Shows(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (drawn_.find(text, seen_) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            std::string more;
            if (sysio::ReadSome(child_.out, more, 100) == sysio::ReadResult::Closed) return false;
            drawn_ += more;
        }
        seen_ = drawn_.find(text, seen_) + text.size();
        return true;
    }
    bool Press(const std::string& keys) { return sysio::WriteAll(child_.in, keys, 2000); }
    // An action by its name at c3270's prompt (^] opens it; the action
    // closes it again).
    bool Action(const std::string& name) {
        return Press("\x1d") && Shows("c3270>") && Press(name + "\r");
    }
    const std::string& Drawn() const { return drawn_; }

private:
    sysio::Child child_;
    std::string drawn_;
    size_t seen_ = 0;
};

TEST(C3270Client, Pf3WithoutFieldsKeyOnALateScreenAttnAndSysReq) {
    if (sysio::FindProgram("c3270").empty() || sysio::FindProgram("script").empty())
        GTEST_SKIP() << "c3270 or script is not installed (Debian packages c3270, bsdutils)";
    teztest::TestEnv env;
    for (const char* tn3270e : {"", "--no-tn3270e"}) {
        SCOPED_TRACE(*tn3270e ? "plain TN3270" : "TN3270E");
        teztest::TezHost host(
            env, kScenario,
            *tn3270e ? std::vector<std::string>{tn3270e} : std::vector<std::string>{});
        C3270 c3270(env, host.Address());
        ASSERT_TRUE(c3270.Shows("NOTICEWITHOUTFIELDS")) << c3270.Drawn();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the keyboard is free
        ASSERT_TRUE(c3270.Press("OK\033OR"));                         // the cursor is at 1,1; F3
        ASSERT_TRUE(c3270.Shows("MENUSCREEN")) << c3270.Drawn();
        ASSERT_TRUE(c3270.Shows("LATESCREEN")) << "no late screen: " << c3270.Drawn();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(c3270.Press("\r"));
        ASSERT_TRUE(c3270.Shows("ANSWEREDLATE")) << c3270.Drawn();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(c3270.Action("Attn"));
        ASSERT_TRUE(c3270.Shows("ATTNRECEIVED")) << c3270.Drawn();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(c3270.Action("SysReq"));
        EXPECT_TRUE(c3270.Shows("SYSREQRECEIVED")) << c3270.Drawn();
    }
}

}  // namespace
