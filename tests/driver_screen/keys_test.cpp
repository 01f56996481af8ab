// Keystrokes: the key table, the lock check, pacing and the watch for the
// host taking an attention key, rejection and its retries.
#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace dstest {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> SentKeys(DriverSession& s) {
    std::vector<std::string> keys;
    for (const auto& r : s.sim().requests(HLLAPI_SEND_KEY)) keys.push_back(r.dataIn);
    return keys;
}

struct PlainKey {
    uint16_t key;
    std::string text;
    bool checksLock;
};
void PrintTo(const PlainKey& c, std::ostream* os) { *os << "key " << c.key; }

class PlainKeyTest : public ::testing::TestWithParam<std::tuple<Variant, PlainKey>> {};

TEST_P(PlainKeyTest, SentOnceWithoutWatching) {
    const auto [variant, c] = GetParam();
    DriverSession s({variant}, kSessions);
    EXPECT_EQ(s.driver().SendKey(c.key, nullptr, 0, s.rec()), TEZ_OK);
    if (c.checksLock) EXPECT_THAT(s.functions(), ElementsAre(4u, 3u));
    else EXPECT_THAT(s.functions(), ElementsAre(3u));
    const auto sent = s.sim().requests(HLLAPI_SEND_KEY);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dataIn, c.text);
    EXPECT_EQ(sent[0].lengthIn, c.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    DriverKeys, PlainKeyTest,
    ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                       ::testing::Values(PlainKey{21, "@L", true}, PlainKey{14, "@F", true},
                                         PlainKey{15, "@A@F", true}, PlainKey{55, "@T", true},
                                         PlainKey{52, "@R", false}, PlainKey{2, "@A@Q", false},
                                         PlainKey{61, "@H", false})));

// Every key code of the key table: its keystrokes, whether the keyboard
// lock is checked first (all but send-when-locked keys) and whether the
// host is watched for taking the key (attention keys).
struct TableKey {
    uint16_t key;
    std::string text;  // empty: nothing is sent
    bool sendWhenLocked, isAid;
};
void PrintTo(const TableKey& c, std::ostream* os) { *os << "key " << c.key; }

class KeyTableTest : public ::testing::TestWithParam<TableKey> {};

TEST_P(KeyTableTest, SendsTheEntry) {
    const TableKey& c = GetParam();
    // A screen on which the host takes every key.
    DriverSession s({Variant::Pcm}, kSessions + "screen quiet\n|]QUIET [    ]\nend\n");
    s.sim().setScreen('A', "quiet");
    s.sim().clearLog();
    ASSERT_EQ(s.driver().SendKey(c.key, nullptr, 0, s.rec()), TEZ_OK);
    const std::vector<uint32_t> f = s.functions();
    const size_t sent = c.sendWhenLocked ? 0 : 1;  // where the Send Key stands
    if (!c.sendWhenLocked) {
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0], static_cast<uint32_t>(HLLAPI_WAIT));
    }
    if (c.text.empty()) {
        EXPECT_EQ(f.size(), sent);
        return;
    }
    ASSERT_GT(f.size(), sent);
    EXPECT_EQ(f[sent], static_cast<uint32_t>(HLLAPI_SEND_KEY));
    const auto keys = s.sim().requests(HLLAPI_SEND_KEY);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].dataIn, c.text);
    EXPECT_EQ(keys[0].lengthIn, c.text.size());
    // Watched: the keyboard is asked after the key went out.
    EXPECT_EQ(f.size() > sent + 1, c.isAid);
    if (c.isAid) {
        EXPECT_EQ(f[sent + 1], static_cast<uint32_t>(HLLAPI_WAIT));
    }
}

constexpr bool S = true, A = true, _ = false;

INSTANTIATE_TEST_SUITE_P(
    DriverKeys, KeyTableTest,
    ::testing::Values(
        TableKey{0, "", _, _}, TableKey{1, "@A@I", S, _}, TableKey{2, "@A@Q", S, _},
        TableKey{3, "@Z", _, _}, TableKey{4, "@B", _, _}, TableKey{5, "", _, _},
        TableKey{6, "@C", _, A}, TableKey{7, "", _, _}, TableKey{8, "@A@J", _, A},
        TableKey{9, "@D", _, _}, TableKey{10, "@V", _, _}, TableKey{11, "@S@x", _, _},
        TableKey{12, "@A@R", S, _}, TableKey{13, "@E", _, A}, TableKey{14, "@F", _, _},
        TableKey{15, "@A@F", _, _}, TableKey{16, "", _, _}, TableKey{17, "@S@y", _, _},
        TableKey{18, "@0", _, _}, TableKey{19, "@A@P", S, _}, TableKey{20, "@I", _, _},
        TableKey{21, "@L", _, _}, TableKey{22, "@A@I", S, _}, TableKey{23, "@N", _, _},
        TableKey{24, "@x", _, A}, TableKey{25, "@y", _, A}, TableKey{26, "", _, A},
        TableKey{27, "@1", _, A}, TableKey{28, "@a", _, A}, TableKey{29, "@b", _, A},
        TableKey{30, "@c", _, A}, TableKey{31, "@d", _, A}, TableKey{32, "@e", _, A},
        TableKey{33, "@f", _, A}, TableKey{34, "@g", _, A}, TableKey{35, "@h", _, A},
        TableKey{36, "@i", _, A}, TableKey{37, "@j", _, A}, TableKey{38, "@2", _, A},
        TableKey{39, "@k", _, A}, TableKey{40, "@l", _, A}, TableKey{41, "@m", _, A},
        TableKey{42, "@n", _, A}, TableKey{43, "@o", _, A}, TableKey{44, "@3", _, A},
        TableKey{45, "@4", _, A}, TableKey{46, "@5", _, A}, TableKey{47, "@6", _, A},
        TableKey{48, "@7", _, A}, TableKey{49, "@8", _, A}, TableKey{50, "@9", _, A},
        TableKey{51, "@P", _, _}, TableKey{52, "@R", S, _}, TableKey{53, "@Z", _, _},
        TableKey{54, "@A@H", S, _}, TableKey{55, "@T", _, _}, TableKey{56, "@A@C", S, A},
        TableKey{57, "@U", _, _}, TableKey{58, std::string("@A\x80", 3), S, _},
        TableKey{59, "@v", _, A}, TableKey{60, "@u", _, A}, TableKey{61, "@H", S, _}));

class EmptyKeyTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(EmptyKeyTest, SendsNothingAfterTheLockCheck) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.driver().SendKey(GetParam(), nullptr, 0, s.rec()), TEZ_OK);
    EXPECT_THAT(s.functions(), ElementsAre(4u));
}

INSTANTIATE_TEST_SUITE_P(DriverKeys, EmptyKeyTest, ::testing::Values(0, 5, 7, 16, 26));

class BadKeyTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(BadKeyTest, RefusedWithoutRequest) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.driver().SendKey(GetParam(), nullptr, 0, s.rec()), TEZ_ERR_BAD_KEY);
    EXPECT_TRUE(s.sim().requests().empty());
    EXPECT_TRUE(Boxes().empty());
}

// 127 without text: the library passes none, and nothing would be sent.
INSTANTIATE_TEST_SUITE_P(DriverKeys, BadKeyTest, ::testing::Values(62, 100, 127, 128, 65535));

TEST(DriverKeyTest, LiteralTextIsTyped) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.driver().SendKey(127, "abc", 3, s.rec()), TEZ_OK);
    EXPECT_THAT(s.functions(), ElementsAre(4u, 3u));
    EXPECT_THAT(SentKeys(s), ElementsAre("abc"));
    EXPECT_NE(s.sim().screenText('A').find("abc"), std::string::npos);
}

TEST(DriverKeyTest, LockedKeyboardRefusesAllButSendWhenLockedKeys) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.sim().failCall(HLLAPI_WAIT, 1, 5, 3);  // the keyboard is locked for three checks
    EXPECT_EQ(s.driver().SendKey(21, nullptr, 0, s.rec()), TEZ_ERR_BUSY);
    EXPECT_EQ(s.driver().SendKey(13, nullptr, 0, s.rec()), TEZ_ERR_BUSY);
    EXPECT_EQ(s.driver().SendKey(127, "x", 1, s.rec()), TEZ_ERR_BUSY);
    EXPECT_THAT(s.functions(), ElementsAre(4u, 4u, 4u));
    EXPECT_EQ(s.record().HostBusy, 1);
    EXPECT_EQ(s.driver().SendKey(52, nullptr, 0, s.rec()), TEZ_OK);
    EXPECT_THAT(SentKeys(s), ElementsAre("@R"));
}

TEST(DriverKeyTest, KeyboardLockState) {
    DriverSession s({Variant::Non}, kSessions + OiaScreen(88, 0x20));
    EXPECT_EQ(s.driver().IsKeyboardLocked(s.rec()), 0);
    EXPECT_EQ(uint32_t{s.record().NextKeyTime}, 0u);
    s.sim().setScreen('A', "oia");
    EXPECT_EQ(s.driver().IsKeyboardLocked(s.rec()), 1);
    EXPECT_EQ(s.record().HostBusy, 1);
    s.sim().setScreen('A', "main");
    EXPECT_EQ(s.driver().IsKeyboardLocked(s.rec()), 0);
    const uint32_t now = PlatTickCount();
    EXPECT_EQ(s.record().HostBusy, 0);
    EXPECT_LE(s.record().NextKeyTime - now, 165u);
    EXPECT_THAT(s.functions(), ElementsAre(4u, 4u, 4u));
}

class AidKeyTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, AidKeyTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(AidKeyTest, HostTakesTheKey) {
    DriverSession s({GetParam()}, kSessions);
    EXPECT_EQ(s.driver().SendKey(13, nullptr, 0, s.rec()), TEZ_OK);
    const std::vector<uint32_t> f = s.functions();
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], 4u);
    EXPECT_EQ(f[1], 3u);
    for (size_t i = 2; i + 1 < f.size(); ++i) EXPECT_EQ(f[i], 4u) << i;
    EXPECT_EQ(f.back(), 13u);
    EXPECT_THAT(SentKeys(s), ElementsAre("@E"));
    EXPECT_EQ(s.record().HostBusy, 1);
    EXPECT_EQ(s.record().KeyRejectCount + s.record().KeyInhibitCount + s.record().KeyRetryCount, 0);
}

TEST_P(AidKeyTest, KeyboardThatStaysFreeEndsTheWatch) {
    DriverSession s({GetParam()}, kSessions);
    EXPECT_EQ(s.driver().SendKey(27, nullptr, 0, s.rec()), TEZ_OK);  // answered at once
    const uint32_t now = PlatTickCount();
    const std::vector<uint32_t> f = s.functions();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[1], 3u);
    for (size_t i = 2; i < f.size(); ++i) EXPECT_EQ(f[i], 4u) << i;
    EXPECT_EQ(s.record().HostBusy, 0);
    EXPECT_LE(s.record().NextKeyTime - now, 165u);
    EXPECT_EQ(s.sim().state('A').rfind("screen next", 0), 0u);
}

TEST(DriverKeyTest, NextAttentionKeyWaitsForPacingWindow) {
    DriverSession s({Variant::Pcm}, kSessions);
    ASSERT_EQ(s.driver().SendKey(27, nullptr, 0, s.rec()), TEZ_OK);
    s.sim().setScreen('A', "main");
    s.sim().clearLog();
    s.record().NextKeyTime = PlatTickCount() + 150;
    const uint32_t paced = s.record().NextKeyTime;
    ASSERT_EQ(s.driver().SendKey(13, nullptr, 0, s.rec()), TEZ_OK);
    // The key went out no earlier than the pacing time: the call cannot
    // have ended before it.
    EXPECT_GE(static_cast<int32_t>(PlatTickCount() - paced), 0);
    EXPECT_THAT(SentKeys(s), ElementsAre("@E"));
}

struct RejectCase {
    uint16_t key;
    std::string text;
    uint16_t rejects, inhibits;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << "key " << c.key; }

class RejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectTest, TenRejectedSendsGiveUp) {
    const RejectCase c = GetParam();
    DriverSession s({Variant::Pcm}, kSessions);
    s.record().KeyRejectCount = 3;  // counters are never reset
    EXPECT_EQ(s.driver().SendKey(c.key, nullptr, 0, s.rec()), TEZ_ERR_KEY_RETRY);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(c.text);
        expected.push_back("@R");
    }
    EXPECT_EQ(SentKeys(s), expected);
    EXPECT_EQ(s.record().KeyRejectCount, 3 + c.rejects);
    EXPECT_EQ(s.record().KeyInhibitCount, c.inhibits);
    EXPECT_EQ(s.record().KeyRetryCount, 9);
    EXPECT_EQ(s.sim().requests(HLLAPI_COPY_OIA).size(), 10u);
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(DriverKeys, RejectTest,
                         ::testing::Values(RejectCase{44, "@3", 10, 0}, RejectCase{45, "@4", 0, 10}));

TEST(DriverKeyTest, SendFailureIsReported) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.sim().failCall(HLLAPI_SEND_KEY, 1, 9);
    EXPECT_EQ(s.driver().SendKey(21, nullptr, 0, s.rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.record().ErrRoutine, TEZ_ROUTINE_SEND_KEY);
    EXPECT_EQ(s.record().ErrFunction, HLLAPI_SEND_KEY);
    EXPECT_EQ(s.record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST(DriverKeyTest, OiaFailureWhileWatchingIsReported) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.sim().failCall(HLLAPI_COPY_OIA, 1, 9);
    EXPECT_EQ(s.driver().SendKey(13, nullptr, 0, s.rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.record().ErrRoutine, TEZ_ROUTINE_SEND_KEY);
    EXPECT_EQ(s.record().ErrFunction, HLLAPI_COPY_OIA);
    EXPECT_EQ(s.record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace dstest
