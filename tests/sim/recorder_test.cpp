// The scenario recorder against scripted sessions in this process, on a
// clock of the test's own: what it writes loads as a scenario, a session
// playing it answers the recorded inputs as the recorded host did, and
// nothing typed into a hidden field reaches the file.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "server/recorder.h"
#include "server/scenario.h"
#include "server/screen_ops.h"
#include "server/scripted_session.h"
#include "sim_harness.h"

namespace {

using namespace tezsim;

// A host with an answer that depends on a field, a password field, a screen
// that comes late, and two answers of one layout with different data.
constexpr const char* kHost = R"(
session A
  name HOST
  screen logon
  lock 100
end
screen logon
  on @E if field 1 = "ALICE" -> welcome lock 250
  on @E if field 1 = "BOB" -> account1
  on @E -> logon
| LOGON
| USER [        ]
| PASS {        ]
end
screen welcome
  after 400 -> news
  on @3 -> logon
| WELCOME ALICE
end
screen news
  on @3 -> logon
| WELCOME ALICE
| NEWS: ALL SYSTEMS GO
end
screen account1
  on @E -> account2
  on @3 -> logon
| ACCOUNT ]0001
| NAME    ]BOB SMITH
end
screen account2
  on @3 -> logon
| ACCOUNT ]0002
| NAME    ]BOB JONES
end
)";

Scenario Parse(const std::string& text) {
    Scenario s;
    std::string error;
    EXPECT_TRUE(ParseScenario(text, s, error) && CheckScenario(s, error)) << error << "\n" << text;
    return s;
}

std::string Text(const HostSession& s) {
    std::string out;
    for (const Cell& c : s.Cells())
        out += c.isAttribute || c.ch == 0 ? ' ' : static_cast<char>(c.ch);
    return out;
}

// Drives a session as the emulator does: time passes for real (the host's
// lock and late screens run on the clock), the session is advanced every
// 10 ms.
class Driver {
public:
    explicit Driver(HostSession& s) : s_(s) { s_.Advance(Clock::now()); }
    void Type(int field, const std::string& value) {
        const int attr = InputField(s_.Cells(), field);
        ASSERT_GE(attr, 0);
        ASSERT_EQ(s_.PutString(attr + 2, value), 0);
    }
    // A key, then until the keyboard is free again.
    void Key(const std::string& keys) {
        ASSERT_EQ(s_.SendKeys(*ParseKeys(keys), Clock::now()), 0) << keys;
        Wait(20);
        for (int i = 0; i < 500 && s_.KeyboardState() != Keyboard::Free; ++i) Wait(10);
        Wait(20);
    }
    void Wait(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s_.Advance(Clock::now());
        }
    }

private:
    HostSession& s_;
};

// The walk: BOB's two account screens, a wrong user, ALICE with her late
// news; the screen text after every step.
std::vector<std::string> Walk(HostSession& s) {
    Driver d(s);
    std::vector<std::string> seen{Text(s)};
    auto logon = [&](const std::string& user) {
        d.Type(1, user);
        d.Type(2, "PW" + user);
        d.Key("@E");
        seen.push_back(Text(s));
    };
    logon("BOB");
    d.Key("@E");
    seen.push_back(Text(s));
    d.Key("@3");
    logon("EVE");
    logon("ALICE");
    d.Wait(1000);
    seen.push_back(Text(s));
    d.Key("@3");
    seen.push_back(Text(s));
    return seen;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RecordCase {
    const char* name;
    bool byLayout;
    size_t screens;  // screen blocks written
};

class RecorderTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecorderTest, RecordingReplaysTheWalk) {
    teztest::TestEnv env;
    const Scenario host = Parse(kHost);
    const std::string path = env.Path("rec.scn");
    RecordOptions options;
    options.path = path;
    options.byLayout = GetParam().byLayout;
    RecordingSession recording(std::make_unique<ScriptedSession>(host.sessions[0], host), options);
    const std::vector<std::string> live = Walk(recording);

    const std::string text = FileText(path);
    EXPECT_EQ(recording.Recorder().Text(), text);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* secret : {"PWBOB", "PWEVE", "PWALICE"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;

    const Scenario replay = Parse(text);
    EXPECT_EQ(replay.screens.size(), GetParam().screens) << text;
    ScriptedSession played(replay.sessions[0], replay);
    const std::vector<std::string> again = Walk(played);
    if (GetParam().byLayout) {
        // One block for both account screens: the second shows the first's data.
        ASSERT_EQ(again.size(), live.size());
        EXPECT_EQ(again[2], again[1]);
        return;
    }
    ASSERT_EQ(again, live) << text;
}

INSTANTIATE_TEST_SUITE_P(Modes, RecorderTest,
                         ::testing::Values(RecordCase{"EveryScreen", false, 5},
                                           RecordCase{"ByLayout", true, 4}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Recorder, AnswersThatDifferByFieldGetConditionsAndLateScreensAfterRules) {
    teztest::TestEnv env;
    const Scenario host = Parse(kHost);
    RecordOptions options;
    options.path = env.Path("rec.scn");
    RecordingSession recording(std::make_unique<ScriptedSession>(host.sessions[0], host), options);
    Walk(recording);
    const std::string text = recording.Recorder().Text();
    EXPECT_NE(text.find("on @E if field 1 = \"BOB\" -> screen2"), std::string::npos) << text;
    EXPECT_NE(text.find("on @E if field 1 = \"EVE\" -> screen1"), std::string::npos) << text;
    // The host's times, as measured.
    const auto number = [&](const std::string& before) {
        const size_t at = text.find(before);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + before.size());
    };
    EXPECT_GE(number("-> screen4 lock "), 250) << text;
    EXPECT_LT(number("-> screen4 lock "), 700) << text;
    EXPECT_GE(number("after "), 400) << text;
    EXPECT_LT(number("after "), 900) << text;
    EXPECT_NE(text.find(" -> screen5\n"), std::string::npos) << text;
    // The hidden field is never a condition.
    EXPECT_EQ(text.find("field 2"), std::string::npos) << text;
}

TEST(Recorder, AFileThatCannotBeWrittenIsReported) {
    teztest::TestEnv env;
    const Scenario host = Parse(kHost);
    RecordOptions options;
    options.path = env.Path("no/such/folder/rec.scn");
    RecordingSession recording(std::make_unique<ScriptedSession>(host.sessions[0], host), options);
    Driver d(recording);
    EXPECT_NE(recording.Recorder().LastError().find("cannot create"), std::string::npos);
}

TEST(Recorder, RecordWordsOfASessionAndOfTheControlCommand) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(
        ParseScenario("session A\n  screen x\n  record /tmp/a.scn by layout\nend\n", s, error))
        << error;
    EXPECT_EQ(s.sessions[0].recordPath, "/tmp/a.scn");
    EXPECT_TRUE(s.sessions[0].recordByLayout);
    EXPECT_FALSE(ParseScenario("session B\n  record a.scn by\nend\n", s, error));
    EXPECT_FALSE(ParseScenario("session C\n  record\nend\n", s, error));
}

}  // namespace
