// The emulator against bad input from its clients and scenario files: bad
// scenario lines and control commands are refused with a message naming
// them and change nothing, a bad frame ends only its own connection, and
// the request log stays bounded.
#include "sim_harness.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

using teztest::SimClient;
using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

namespace {

const char* const kScenario =
    "session A\n  size 24x80\n  screen s\nend\nscreen s\n|HELLO [    ]\nend\n";

// The error text of a control command that must be refused.
std::string Refusal(const SimEmulator& sim, const std::string& command) {
    try {
        sim.Command(command);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "accepted: " << command;
    return {};
}

struct BadLine {
    const char* name;
    const char* text;     // a scenario whose line 2 is bad
    const char* message;  // part of the error
};

class BadScenarioLine : public ::testing::TestWithParam<BadLine> {};

// Each case once as the file tezsim starts with and once through "load":
// start-up fails with the line's number and text; a running emulator
// refuses the load and keeps its sessions and screens.
TEST_P(BadScenarioLine, IsRefusedWithTheLineAndChangesNothing) {
    const BadLine& c = GetParam();
    {
        TestEnv env;
        try {
            SimEmulator sim(env, c.text);
            FAIL() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    TestEnv env;
    SimEmulator sim(env, kScenario);
    const std::string before = sim.ScreenText('A');
    const std::string error = Refusal(sim, std::string("load\n") + c.text);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(sim.ScreenText('A'), before);
    SimClient client(env.SocketPath(), Variant::Pcm);
    EXPECT_EQ(client.Call(10, "", 26 * 16).length, 1u);  // no session added
    EXPECT_EQ(client.Call(1, "B", 1).rc, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioLine,
    ::testing::Values(
        BadLine{
            "SizeOverflowingToZero", "session B\n  size 65536x65536\n  screen s\nend\n",
            "line 2: bad size (rows x columns, at most 9999 positions): \"  size 65536x65536\""},
        BadLine{"SizeOverflowingNonHost", "session B\n  size 65536x65536\n  type P\nend\n",
                "line 2: bad size"},
        BadLine{"SizeTooLarge", "session B\n  size 100x100\nend\n", "line 2: bad size"},
        BadLine{"ConditionAtOrigin", "screen s\n  on @E if 0,0 = \"X\" -> s\nend\n",
                "line 2: bad rule: \"  on @E if 0,0 = \"X\" -> s\""},
        BadLine{"ConditionAtRowZero", "screen s\n  on @E if 0,5 = \"X\" -> s\nend\n",
                "line 2: bad rule"},
        BadLine{"ConditionAtColumnZero", "screen s\n  on @E if 3,0 != \"X\" -> s\nend\n",
                "line 2: bad rule"},
        BadLine{"ControlCharacterQuoted", "session B\n  bogus\x01\nend\n",
                "line 2: bad directive: \"  bogus\\x01\""}),
    [](const auto& p) { return std::string(p.param.name); });

// A line of only a form feed or a vertical tab is a blank line, at start-up
// and through "load".
TEST(SimScenario, LineOfOtherSpaceCharactersIsBlank) {
    TestEnv env;
    SimEmulator sim(env, std::string("\f\n") + kScenario + "\v\n \f\t\r\n");
    sim.Load("\f\nscreen t\n\v\n|WORLD\nend\n");
    sim.SetScreen('A', "t");
    EXPECT_EQ(sim.ScreenText('A').substr(0, 5), "WORLD");
}

// A rule condition at the last position reads only the cells there are.
TEST(SimScenario, ConditionAtTheLastPositionReadsOnlyTheScreen) {
    TestEnv env;
    SimEmulator sim(env,
                    "session A\n  size 2x4\n  lock 0\n  screen s\nend\n"
                    "screen s\n|[  |\n|ABCD|\n  on @E if 2,4 = \"DXYZ\" -> s\n  on @E if 2,4 = "
                    "\"D\" -> t\nend\n"
                    "screen t\n|DONE\nend\n");
    sim.TypeKeys('A', "@E");
    EXPECT_EQ(sim.ScreenText('A'), "DONE\n    \n");
}

// Bad control commands: refused with the command in the message, and
// nothing changes (no fault, no latency, the session as it was).
TEST(SimControl, BadCommandsAreRefusedByNameAndChangeNothing) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    const std::string state = sim.State('A');
    struct Case {
        const char* command;
        const char* why;
    };
    for (Case c :
         {Case{"fail 1 99999999999999999999 9", "usage: fail"},
          Case{"fail 99999999999999999999 1 9", "usage: fail"},
          Case{"fail 1 1 99999999999999999999", "usage: fail"},
          Case{"fail 1 1 9 99999999999999999999", "usage: fail"}, Case{"fail 1 0 9", "usage: fail"},
          Case{"fail 1 x 9", "usage: fail"}, Case{"fail 1 1", "usage: fail"},
          Case{"latency 1 99999999999999999999", "usage: latency"},
          Case{"latency 99999999999999999999 5", "usage: latency"},
          Case{"latency 1 60001", "usage: latency"}, Case{"type A @", "bad keys"},
          Case{"screen A nowhere", "no such screen"}, Case{"state Q", "no such session"},
          Case{"bogus", "unknown command"}}) {
        const std::string error = Refusal(sim, c.command);
        EXPECT_NE(error.find(std::string("\"") + c.command + "\": " + c.why), std::string::npos)
            << error;
    }
    SimClient client(env.SocketPath(), Variant::Pcm);
    EXPECT_EQ(client.Call(1, "A", 1).rc, 0u);
    EXPECT_EQ(sim.State('A'), state);
    for (const auto& r : sim.Requests()) EXPECT_FALSE(r.injected);
}

// A frame that is not one ends that connection only.
TEST(SimWire, BadFrameEndsOnlyItsOwnConnection) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    SimClient good(env.SocketPath(), Variant::Pcm);
    ASSERT_EQ(good.Call(1, "A", 1).rc, 0u);
    for (const std::string& junk :
         {std::string("XXXX0000000000000000000000000000"),
          std::string("TZS1\x03\x01\0\0", 8) + std::string(20, '\0'),
          std::string("TZS1\x01\x01\0\0", 8) + std::string(16, '\0') + "\xff\xff\xff\x7f"}) {
        const int fd = tezsim::ConnectSocket(env.SocketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        char byte = 0;
        EXPECT_LE(::read(fd, &byte, 1), 0);  // closed (or reset) without an answer
        ::close(fd);
    }
    EXPECT_EQ(good.Call(22, " ", 20).data[0], 'A');  // still connected
}

// "fail 0 N C": the Nth request of any function answers C.
TEST(SimControl, FaultForAnyFunction) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    SimClient client(env.SocketPath(), Variant::Pcm);
    sim.FailCall(0, 2, 9);
    EXPECT_EQ(client.Call(1, "A", 1).rc, 0u);
    EXPECT_EQ(client.Call(22, "A", 20).rc, 9u);
    EXPECT_EQ(client.Call(22, "A", 20).rc, 0u);
}

struct LogStat {
    size_t entries = 0, bytes = 0;
    uint64_t seq = 0;
};

LogStat Stat(const SimEmulator& sim) {
    LogStat s;
    std::istringstream(sim.Command("logstat")) >> s.entries >> s.bytes >> s.seq;
    return s;
}

// The log keeps the most recent 10000 requests and 32 MiB of their data.
TEST(SimLog, KeepsTheMostRecentRequestsOnly) {
    TestEnv env;
    SimEmulator sim(env, kScenario);
    SimClient client(env.SocketPath(), Variant::Pcm);
    for (int i = 0; i < 10050; ++i) client.Call(999, "", 0);
    auto log = sim.Requests();
    ASSERT_EQ(log.size(), 10000u);
    EXPECT_EQ(log.front().seq, 51u);
    EXPECT_EQ(log.back().seq, 10050u);

    sim.ClearLog();
    const std::string big(tezsim::kMaxFrameData, 'x');
    for (int i = 0; i < 40; ++i) client.Call(999, big, 0);
    const LogStat s = Stat(sim);
    EXPECT_EQ(s.entries, 32u);
    EXPECT_EQ(s.bytes, 32u * tezsim::kMaxFrameData);
    EXPECT_EQ(s.seq, 10090u);
    client.Call(999, "", 0);
    log = sim.Requests();  // the newest that fit one answer
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().seq, 10091u);
}

}  // namespace
