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
