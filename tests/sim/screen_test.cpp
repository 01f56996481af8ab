// The emulator's screen functions: copies with and without attribute
// bytes, writing, keystrokes and the host's answer seen through the OIA and
// Wait, host update notification per connection, fields and the cursor.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using teztest::SimClient;
using teztest::SimEmulator;
using teztest::TestEnv;
using teztest::Variant;

namespace {

// Row 2 positions (1-based): protected attribute 81, USER 82-85, input
// attribute 86 (data 87-91), autoskip 92 (PASS 93-96), hidden input 97
// (data 98-100), protected 101 to the end, wrapping into row 1.
const char* const kScenario = R"(
session A
  name HOSTA
  screen logon
  lock 150
end
session F
  name AS400
  model 5250
  screen logon
end
screen logon
  on @E if field 1 = "ALICE" and field 2 = "PW" -> menu
  on @E if 1,1 = "LOGON" -> logon lock 0
  on @3 reject 89 0x10
|LOGON
|]USER[     \xF0PASS{   ]
end
screen menu
  on @3 -> logon lock 0
|MENU
end
screen plain
|PLAIN TEXT
end
screen zero
|]AB[]CD
end
)";

class Screen : public ::testing::Test {
protected:
    TestEnv env_;
    SimEmulator sim_{env_, kScenario};
    SimClient app_{env_.SocketPath(), Variant::Pcm};

    void SetUp() override {
        ASSERT_EQ(app_.Call(1, "A", 1).rc, 0u);
        ASSERT_EQ(app_.Call(9, "NWAIT", 5).rc, 0u);  // Wait answers at once
    }

    uint32_t SendKey(const std::string& keys) {
        return app_.Call(3, keys, static_cast<uint32_t>(keys.size())).rc;
    }
    SimClient::Result Oia() { return app_.Call(13, "", 104); }
    uint32_t WaitCode() { return app_.Call(4, "", 0).rc; }
    // Polls Copy OIA until the keyboard is free again (bounded).
    bool WaitUntilFree() {
        for (int i = 0; i < 1000; ++i) {
            if (Oia().rc == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string CopyPs() { return app_.Call(5, "", 1920).data; }
};

TEST_F(Screen, CopyPsGivesAttributeBytesOnlyWithAttrb) {
    std::string plain = CopyPs();
    ASSERT_EQ(plain.size(), 1920u);
    EXPECT_EQ(plain.substr(0, 5), "LOGON");
    EXPECT_EQ(plain.substr(80, 12), " USER       ");
    ASSERT_EQ(app_.Call(9, "ATTRB", 5).rc, 0u);
    std::string attrb = CopyPs();
    EXPECT_EQ(static_cast<uint8_t>(attrb[80]), 0xE0);  // protected
    EXPECT_EQ(static_cast<uint8_t>(attrb[85]), 0xC0);  // input
    EXPECT_EQ(static_cast<uint8_t>(attrb[96]), 0xCC);  // input, not displayed
    ASSERT_EQ(app_.Call(9, "NULLATTRB", 9).rc, 0u);
    EXPECT_EQ(CopyPs()[80], '\0');
}

TEST_F(Screen, CopyPsToStringFromAPosition) {
    ASSERT_EQ(app_.Call(9, "ATTRB", 5).rc, 0u);
    auto r = app_.Call(8, "", 6, 81);
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.data.substr(1, 4), "USER");
    EXPECT_EQ(static_cast<uint8_t>(r.data[5]), 0xC0);
    EXPECT_EQ(app_.Call(8, "", 6, 0).rc, 7u);
    EXPECT_EQ(app_.Call(8, "", 6, 1921).rc, 7u);
    EXPECT_EQ(app_.Call(8, "", 10, 1915).rc, 2u);
    EXPECT_EQ(app_.Call(8, "", 0, 1).rc, 2u);
}

TEST_F(Screen, CopyStringToPsWritesInputFieldsAndSetsTheModifiedTag) {
    EXPECT_EQ(app_.Call(15, "BOB", 3, 87).rc, 0u);
    EXPECT_EQ(CopyPs().substr(86, 3), "BOB");
    ASSERT_EQ(app_.Call(9, "ATTRB", 5).rc, 0u);
    EXPECT_EQ(static_cast<uint8_t>(CopyPs()[85]), 0xC1);
    EXPECT_EQ(app_.Call(15, "XYZ", 3, 90).rc, 5u);  // runs into the attribute at 92
    EXPECT_EQ(app_.Call(15, "X", 1, 82).rc, 5u);    // protected
    EXPECT_EQ(app_.Call(15, "X", 1, 0).rc, 7u);
    EXPECT_EQ(app_.Call(15, "", 0, 87).rc, 2u);
    sim_.SetScreen('A', "plain");                     // unformatted: all writable
    EXPECT_EQ(app_.Call(15, "ABC", 3, 1919).rc, 6u);  // truncated at the end
    EXPECT_EQ(CopyPs().substr(1918, 2), "AB");
}

TEST_F(Screen, HostAnswerLocksTheKeyboardUntilTheNextScreen) {
    ASSERT_EQ(SendKey("ALICE"), 0u);  // fills field 1 and skips at the autoskip to field 2
    ASSERT_EQ(SendKey("PW"), 0u);
    ASSERT_EQ(SendKey("@E"), 0u);
    auto locked = Oia();
    EXPECT_EQ(locked.rc, 4u);
    ASSERT_EQ(locked.data.size(), 104u);
    EXPECT_EQ(static_cast<uint8_t>(locked.data[91]) & 0x20, 0x20);  // system wait
    EXPECT_EQ(static_cast<uint8_t>(locked.data[9]), 0xC6);          // the inhibit marker
    EXPECT_EQ(WaitCode(), 4u);
    EXPECT_EQ(SendKey("X"), 4u);                // busy: keystrokes refused
    EXPECT_EQ(CopyPs().substr(0, 5), "LOGON");  // the old screen until the answer
    ASSERT_TRUE(WaitUntilFree());
    EXPECT_EQ(CopyPs().substr(0, 4), "MENU");
    EXPECT_EQ(WaitCode(), 0u);
    EXPECT_EQ(static_cast<uint8_t>(Oia().data[91]) & 0x20, 0);
}

TEST_F(Screen, AnswerDependsOnWhatWasTyped) {
    ASSERT_EQ(SendKey("BOB@TPW@E"), 0u);  // lock 0: the answer is there at once
    EXPECT_EQ(sim_.State('A'), "screen logon keyboard free cursor 87");
    EXPECT_EQ(CopyPs().substr(86, 3), "   ");  // redrawn: typing gone
}

TEST_F(Screen, RejectedKeyInhibitsUntilReset) {
    ASSERT_EQ(SendKey("@3"), 0u);
    auto r = Oia();
    EXPECT_EQ(r.rc, 5u);
    EXPECT_EQ(static_cast<uint8_t>(r.data[89]) & 0x10, 0x10);  // minus function
    EXPECT_EQ(WaitCode(), 5u);
    EXPECT_EQ(SendKey("X"), 5u);
    EXPECT_EQ(SendKey("@R"), 0u);
    EXPECT_EQ(WaitCode(), 0u);
    EXPECT_EQ(static_cast<uint8_t>(Oia().data[89]) & 0x10, 0);
}

TEST_F(Screen, TypingIntoAProtectedPositionInhibits) {
    ASSERT_EQ(app_.Call(40, "", 0, 83).rc, 0u);
    EXPECT_EQ(SendKey("Z"), 5u);
    EXPECT_EQ(static_cast<uint8_t>(Oia().data[90]) & 0x08, 0x08);  // wrong place
    EXPECT_EQ(SendKey("@R@T"), 0u);
    EXPECT_EQ(app_.Call(7, "", 0).length, 87u);
}

TEST_F(Screen, SendKeyParameterErrors) {
    EXPECT_EQ(SendKey("AB@"), 2u);
    EXPECT_EQ(app_.Call(3, "", 0).rc, 2u);
    EXPECT_EQ(app_.Call(3, std::string(256, 'x'), 256).rc, 2u);
    EXPECT_EQ(SendKey("@@"), 0u);
    EXPECT_EQ(CopyPs()[86], '@');
}

TEST_F(Screen, CursorQueryAndSet) {
    EXPECT_EQ(app_.Call(7, "", 0).length, 87u);  // first input field
    EXPECT_EQ(app_.Call(40, "", 0, 500).rc, 0u);
    EXPECT_EQ(app_.Call(7, "", 0).length, 500u);
    EXPECT_EQ(app_.Call(40, "", 0, 0).rc, 7u);
    EXPECT_EQ(app_.Call(40, "", 0, 1921).rc, 7u);
    SendKey("@1");  // no rule: locked for the session's 150 ms
    EXPECT_EQ(app_.Call(40, "", 0, 87).rc, 4u);
}

struct FindCase {
    const char* code;
    uint32_t from;
    uint32_t function;  // 31 position, 32 length
    uint32_t rc;
    uint32_t value;
};

class FindField : public Screen, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindField, Answers) {
    const FindCase& c = GetParam();
    auto r = app_.Call(c.function, c.code, 2, c.from);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.length, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FindField,
    ::testing::Values(FindCase{"T ", 88, 31, 0, 87}, FindCase{"  ", 86, 31, 0, 87},
                      FindCase{"NU", 88, 31, 0, 98}, FindCase{"NU", 98, 31, 0, 87},
                      FindCase{"N ", 88, 31, 0, 93}, FindCase{"NP", 88, 31, 0, 93},
                      FindCase{"PP", 88, 31, 0, 82}, FindCase{"PU", 88, 31, 0, 98},
                      FindCase{"P ", 82, 31, 0, 102}, FindCase{"T ", 1, 31, 0, 102},
                      FindCase{"T ", 88, 32, 0, 5}, FindCase{"T ", 99, 32, 0, 3},
                      FindCase{"T ", 1, 32, 0, 1899}, FindCase{"T ", 0, 31, 7, 0},
                      FindCase{"XX", 88, 31, 2, 0}, FindCase{"TU", 88, 31, 2, 0}));

TEST_F(Screen, FindFieldOnUnformattedAndEmptyFields) {
    sim_.SetScreen('A', "plain");
    EXPECT_EQ(app_.Call(31, "T ", 2, 5).rc, 24u);
    sim_.SetScreen('A', "zero");
    EXPECT_EQ(app_.Call(31, "T ", 2, 4).rc, 28u);
    EXPECT_EQ(app_.Call(32, "T ", 2, 4).rc, 28u);
    EXPECT_EQ(app_.Call(31, "NU", 2, 2).rc, 28u);  // the only input field is empty
}

TEST_F(Screen, HostUpdateNotificationIsKeptPerConnection) {
    SimClient other(env_.SocketPath(), Variant::Non);
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 8u);  // not started
    EXPECT_EQ(app_.Call(25, "A", 1).rc, 8u);
    ASSERT_EQ(app_.Call(23, std::string("A\0\0\0B", 5), 16).rc, 0u);
    ASSERT_EQ(other.Call(23, "AP", 16).rc, 0u);  // presentation space only
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 0u);

    SendKey("@3");  // rejected: the OIA changes, not the screen
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 21u);
    EXPECT_EQ(other.Call(24, "A", 1).rc, 0u);
    SendKey("@R");
    sim_.SetScreen('A', "menu");  // the host draws a new screen
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 23u);
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 0u);  // reported once
    EXPECT_EQ(other.Call(24, "A", 1).rc, 22u);
    EXPECT_EQ(other.Call(24, " ", 1).rc, 1u);  // not connected: no session named
    EXPECT_EQ(app_.Call(25, "A", 1).rc, 0u);
    EXPECT_EQ(app_.Call(24, "A", 1).rc, 8u);
    EXPECT_EQ(other.Call(24, "A", 1).rc, 0u);  // the other's notification goes on
}

TEST_F(Screen, ClientsShareTheSessionsScreen) {
    SimClient other(env_.SocketPath(), Variant::Non);
    ASSERT_EQ(other.Call(1, "A", 1).rc, 0u);
    SendKey("ALICE");
    EXPECT_EQ(other.Call(5, "", 1920).data.substr(86, 5), "ALICE");
}

TEST_F(Screen, TwaitWaitsForTheHostNwaitDoesNot) {
    SendKey("@1");
    EXPECT_EQ(WaitCode(), 4u);
    ASSERT_TRUE(WaitUntilFree());
    ASSERT_EQ(app_.Call(9, "TWAIT", 5).rc, 0u);
    SendKey("@1");
    EXPECT_EQ(WaitCode(), 0u);  // returned when the keyboard came free
}

TEST_F(Screen, OiaFormatAndLengthPerModelAndVariant) {
    EXPECT_EQ(Oia().data[0], 1);  // PC/3270
    SimClient non(env_.SocketPath(), Variant::Non);
    ASSERT_EQ(non.Call(1, "F", 1).rc, 0u);
    auto r = non.Call(13, "", 103);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.data.size(), 103u);
    EXPECT_EQ(r.data[0], 9);  // PC400 (5250)
    EXPECT_EQ(non.Call(13, "", 102).rc, 2u);
    EXPECT_EQ(app_.Call(13, "", 103).rc, 2u);  // the enhanced record is 104 bytes
}

TEST_F(Screen, ScreenOiaBitsInhibitTheKeyboard) {
    sim_.Load("screen check\n  oia 88 0x20\n|MACHINE CHECK\nend\n");
    sim_.SetScreen('A', "check");
    auto r = Oia();
    EXPECT_EQ(r.rc, 5u);
    EXPECT_EQ(static_cast<uint8_t>(r.data[88]), 0x20);
    EXPECT_EQ(SendKey("@R"), 5u);  // not resettable by the operator
}

TEST_F(Screen, KeystrokeInterceptTakesTheUsersKeys) {
    ASSERT_EQ(app_.Call(50, std::string("A\0\0\0D", 5), 256).rc, 0u);
    EXPECT_EQ(app_.Call(51, "A", 12).rc, 25u);  // nothing typed yet
    sim_.TypeKeys('A', "BOB@E");
    auto key = app_.Call(51, "A", 12);
    ASSERT_EQ(key.rc, 0u);
    EXPECT_EQ(key.data[4], 'M');
    EXPECT_EQ(key.data.substr(5, 3), std::string("@E\0", 3));
    EXPECT_EQ(CopyPs().substr(86, 3), "BOB");  // characters reached the host screen
    EXPECT_EQ(app_.Call(52, std::string("A\0\0\0A", 5), 5).rc, 0u);
    EXPECT_EQ(app_.Call(53, "A", 1).rc, 0u);
    EXPECT_EQ(app_.Call(51, "A", 12).rc, 8u);
}

TEST(ScreenScenario, UserKeystrokesAfterTheInterceptStarts) {
    TestEnv env;
    SimEmulator sim(env,
                    std::string(kScenario) + "session B\n  screen logon\n  user 0 \"X@3\"\nend\n");
    SimClient app(env.SocketPath(), Variant::Non);
    ASSERT_EQ(app.Call(50, "BL", 256).rc, 0u);  // every key intercepted
    std::vector<std::string> keys;
    for (int i = 0; i < 1000 && keys.size() < 2; ++i) {
        auto r = app.Call(51, "B", 8);
        if (r.rc == 0)
            keys.push_back(r.data.substr(1, 1) + r.data.substr(2, r.data.find('\0', 2) - 2));
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"AX", "M@3"}));
}

// A screen the host replaces on its own: the keyboard stays free, the new
// screen (its cursor, its OIA bits) follows after the given time, and not
// while the host still works on a key.
TEST(ScreenScenario, ScreenReplacedAfterATime) {
    TestEnv env;
    SimEmulator sim(env, std::string(kScenario) + R"(
session B
  screen first
  lock 400
end
screen first
  cursor 1 1
  after 200 -> second
  on @E -> first
|FIRST
end
screen second
  cursor 2 5
  oia 96 0x80
|SECOND
end
)");
    SimClient app(env.SocketPath(), Variant::Pcm);
    ASSERT_EQ(app.Call(1, "B", 1).rc, 0u);
    EXPECT_EQ(sim.State('B'), "screen first keyboard free cursor 1");
    ASSERT_EQ(app.Call(3, "@E", 2).rc, 0u);  // busy for 400 ms, then "first" again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.State('B'), "screen first keyboard busy cursor 1") << "not while the host works";
    bool replaced = false;
    for (int i = 0; i < 400 && !replaced; ++i) {
        replaced = sim.State('B').rfind("screen second", 0) == 0;
        if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(replaced);
    EXPECT_EQ(sim.State('B'), "screen second keyboard free cursor 85");
    EXPECT_EQ(sim.Oia('B')[96] & 0x80, 0x80);
}

}  // namespace
