// Keystrokes: the key table, the lock check, pacing and the watch for the
// host taking an attention key, rejection and its retries.
#include "driver_host.h"
#include "scenarios.h"
#include "tez/platform.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;

// Sends keys through the driver and judges the result by the requests the emulator logged, the
// return code and the session record. In the logged function numbers 4 is the keyboard check
// (Wait), 3 is Send Key and 13 is Copy OIA. A plain key gives 4, 3; a send-when-locked key skips
// the first 4; an attention key is followed by more 4s while the driver watches the keyboard, and
// by a 13 once it finds it locked. Tests that change the screen or the record first clear the log
// where leftovers would disturb the expected sequence.
std::vector<std::string> SentKeys(DriverSession& s) {
    std::vector<std::string> keys;
    for (const auto& r : s.Sim().Requests(HLLAPI_SEND_KEY)) keys.push_back(r.dataIn);
    return keys;
}

// checksLock is false for keys that must go out even on a locked keyboard, so no Wait may precede
// them.
struct PlainKey {
    uint16_t key;
    std::string text;
    bool checksLock;
};
// GoogleTest finds this overload by argument-dependent lookup and names the key in failure output
// instead of dumping the struct's bytes.
void PrintTo(const PlainKey& c, std::ostream* os) { *os << "key " << c.key; }

class PlainKeyTest : public ::testing::TestWithParam<std::tuple<Variant, PlainKey>> {};

TEST_P(PlainKeyTest, SentOnceWithoutWatching) {
    const auto [variant, c] = GetParam();
    DriverSession s({variant}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(c.key, nullptr, 0, s.Rec()), TEZ_OK);
    // The lists are exact, so they also prove that nothing follows the Send Key: a watch would add
    // further 4s.
    if (c.checksLock) EXPECT_THAT(s.Functions(), ElementsAre(4u, 3u));
    else EXPECT_THAT(s.Functions(), ElementsAre(3u));
    const auto sent = s.Sim().Requests(HLLAPI_SEND_KEY);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dataIn, c.text);
    EXPECT_EQ(sent[0].lengthIn, c.text.size());
}

// Two variants times seven keys give 14 cases, covering both request layouts.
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
    // The two flags are independent: key 56 has both, 52 only the first, 13 only the second and 21
    // neither.
    bool sendWhenLocked, isAid;
};
void PrintTo(const TableKey& c, std::ostream* os) { *os << "key " << c.key; }

class KeyTableTest : public ::testing::TestWithParam<TableKey> {};

// Checks one table row against the log: the lock check if due, then exactly one Send Key with the
// row's text, then a watch only for attention keys.
TEST_P(KeyTableTest, SendsTheEntry) {
    const TableKey& c = GetParam();
    // A screen on which the host takes every key.
    DriverSession s({Variant::Pcm}, kSessions + "screen quiet\n|]QUIET [    ]\nend\n");
    s.Sim().SetScreen('A', "quiet");
    // Clearing after the screen change makes f[0] the first request of SendKey itself.
    s.Sim().ClearLog();
    ASSERT_EQ(s.Driver().SendKey(c.key, nullptr, 0, s.Rec()), TEZ_OK);
    const std::vector<uint32_t> f = s.Functions();
    // Also the number of requests expected before the key: key 52 is sent at index 0, key 21 at
    // index 1 after its Wait.
    const size_t sent = c.sendWhenLocked ? 0 : 1;  // where the Send Key stands
    if (!c.sendWhenLocked) {
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0], static_cast<uint32_t>(HLLAPI_WAIT));
    }
    // A row without text ends after the lock check, even when it is marked as an attention key, as
    // code 26 is: no key went out, so there is nothing to watch.
    if (c.text.empty()) {
        EXPECT_EQ(f.size(), sent);
        return;
    }
    // Guards the index below; without it a missing Send Key would read past the end of the vector.
    ASSERT_GT(f.size(), sent);
    EXPECT_EQ(f[sent], static_cast<uint32_t>(HLLAPI_SEND_KEY));
    const auto keys = s.Sim().Requests(HLLAPI_SEND_KEY);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].dataIn, c.text);
    EXPECT_EQ(keys[0].lengthIn, c.text.size());
    // Watched: the keyboard is asked after the key went out.
    EXPECT_EQ(f.size() > sent + 1, c.isAid);
    // For key 13 the log begins 4, 3, 4; for key 56, which skips the lock check, it begins 3, 4.
    if (c.isAid) {
        EXPECT_EQ(f[sent + 1], static_cast<uint32_t>(HLLAPI_WAIT));
    }
}

// Short names keep the rows below readable; k_ stands for false in either flag column.
constexpr bool kS = true, kA = true, k_ = false;

// Codes 0 to 61 appear once each. Different codes may send the same text (1 and 22 both send
// "@A@I"), and function keys do not follow numeric order: 27 sends "@1", 28 "@a" and 38 "@2".
INSTANTIATE_TEST_SUITE_P(
    DriverKeys, KeyTableTest,
    ::testing::Values(
        TableKey{0, "", k_, k_}, TableKey{1, "@A@I", kS, k_}, TableKey{2, "@A@Q", kS, k_},
        TableKey{3, "@Z", k_, k_}, TableKey{4, "@B", k_, k_}, TableKey{5, "", k_, k_},
        TableKey{6, "@C", k_, kA}, TableKey{7, "", k_, k_}, TableKey{8, "@A@J", k_, kA},
        TableKey{9, "@D", k_, k_}, TableKey{10, "@V", k_, k_}, TableKey{11, "@S@x", k_, k_},
        TableKey{12, "@A@R", kS, k_}, TableKey{13, "@E", k_, kA}, TableKey{14, "@F", k_, k_},
        TableKey{15, "@A@F", k_, k_}, TableKey{16, "", k_, k_}, TableKey{17, "@S@y", k_, k_},
        TableKey{18, "@0", k_, k_}, TableKey{19, "@A@P", kS, k_}, TableKey{20, "@I", k_, k_},
        TableKey{21, "@L", k_, k_}, TableKey{22, "@A@I", kS, k_}, TableKey{23, "@N", k_, k_},
        TableKey{24, "@x", k_, kA}, TableKey{25, "@y", k_, kA}, TableKey{26, "", k_, kA},
        TableKey{27, "@1", k_, kA}, TableKey{28, "@a", k_, kA}, TableKey{29, "@b", k_, kA},
        TableKey{30, "@c", k_, kA}, TableKey{31, "@d", k_, kA}, TableKey{32, "@e", k_, kA},
        TableKey{33, "@f", k_, kA}, TableKey{34, "@g", k_, kA}, TableKey{35, "@h", k_, kA},
        TableKey{36, "@i", k_, kA}, TableKey{37, "@j", k_, kA}, TableKey{38, "@2", k_, kA},
        TableKey{39, "@k", k_, kA}, TableKey{40, "@l", k_, kA}, TableKey{41, "@m", k_, kA},
        TableKey{42, "@n", k_, kA}, TableKey{43, "@o", k_, kA}, TableKey{44, "@3", k_, kA},
        TableKey{45, "@4", k_, kA}, TableKey{46, "@5", k_, kA}, TableKey{47, "@6", k_, kA},
        TableKey{48, "@7", k_, kA}, TableKey{49, "@8", k_, kA}, TableKey{50, "@9", k_, kA},
        TableKey{51, "@P", k_, k_}, TableKey{52, "@R", kS, k_}, TableKey{53, "@Z", k_, k_},
        TableKey{54, "@A@H", kS, k_}, TableKey{55, "@T", k_, k_}, TableKey{56, "@A@C", kS, kA},
        TableKey{57, "@U", k_, k_}, TableKey{58, std::string("@A\x80", 3), kS, k_},
        TableKey{59, "@v", k_, kA}, TableKey{60, "@u", k_, kA}, TableKey{61, "@H", kS, k_}));

class EmptyKeyTest : public ::testing::TestWithParam<uint16_t> {};

// The lock check comes before the driver finds that the code has no keystrokes, and the call still
// succeeds.
TEST_P(EmptyKeyTest, SendsNothingAfterTheLockCheck) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(GetParam(), nullptr, 0, s.Rec()), TEZ_OK);
    EXPECT_THAT(s.Functions(), ElementsAre(4u));
}

// These are the codes whose text is empty in the KeyTableTest rows; a row that gains or loses its
// text must be changed here too.
INSTANTIATE_TEST_SUITE_P(DriverKeys, EmptyKeyTest, ::testing::Values(0, 5, 7, 16, 26));

class BadKeyTest : public ::testing::TestWithParam<uint16_t> {};

// The empty log shows that the code is refused before the lock check, and the empty box list that
// the caller learns of it by return code alone.
TEST_P(BadKeyTest, RefusedWithoutRequest) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(GetParam(), nullptr, 0, s.Rec()), TEZ_ERR_BAD_KEY);
    EXPECT_TRUE(s.Sim().Requests().empty());
    EXPECT_TRUE(Boxes().empty());
}

// 127 without text: the library passes none, and nothing would be sent.
INSTANTIATE_TEST_SUITE_P(DriverKeys, BadKeyTest, ::testing::Values(62, 100, 127, 128, 65535));

// Code 127 takes its keystrokes from the text and length arguments. It is subject to the lock
// check like an ordinary key.
TEST(DriverKeyTest, LiteralTextIsTyped) {
    DriverSession s({Variant::Pcm}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(127, "abc", 3, s.Rec()), TEZ_OK);
    EXPECT_THAT(s.Functions(), ElementsAre(4u, 3u));
    EXPECT_THAT(SentKeys(s), ElementsAre("abc"));
    // Looks at the emulator's screen as well, so the text was really typed and not merely logged.
    EXPECT_NE(s.Sim().ScreenText('A').find("abc"), std::string::npos);
}

// A plain key, an attention key and literal text each use up one of the three failing checks. No 3
// appears in the log, so a refused key is not sent late either.
TEST(DriverKeyTest, LockedKeyboardRefusesAllButSendWhenLockedKeys) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.Sim().FailCall(HLLAPI_WAIT, 1, 5, 3);  // the keyboard is locked for three checks
    EXPECT_EQ(s.Driver().SendKey(21, nullptr, 0, s.Rec()), TEZ_ERR_BUSY);
    EXPECT_EQ(s.Driver().SendKey(13, nullptr, 0, s.Rec()), TEZ_ERR_BUSY);
    EXPECT_EQ(s.Driver().SendKey(127, "x", 1, s.Rec()), TEZ_ERR_BUSY);
    EXPECT_THAT(s.Functions(), ElementsAre(4u, 4u, 4u));
    EXPECT_EQ(s.Record().HostBusy, 1);
    EXPECT_EQ(s.Driver().SendKey(52, nullptr, 0, s.Rec()), TEZ_OK);
    // Only the reset is listed, which confirms that none of the three refused keys went out.
    EXPECT_THAT(SentKeys(s), ElementsAre("@R"));
}

// Follows the lock state from free to locked to free. Each query costs one Wait, and only the
// change from locked to free opens a pacing window in NextKeyTime.
TEST(DriverKeyTest, KeyboardLockState) {
    DriverSession s({Variant::Non}, kSessions + OiaScreen(88, 0x20));
    EXPECT_EQ(s.Driver().IsKeyboardLocked(s.Rec()), 0);
    // The braces make a copy, so EXPECT_EQ binds its reference to that and not to the field inside
    // the record. Zero means that a keyboard that was never busy starts no pacing.
    EXPECT_EQ(uint32_t{s.Record().NextKeyTime}, 0u);
    s.Sim().SetScreen('A', "oia");
    EXPECT_EQ(s.Driver().IsKeyboardLocked(s.Rec()), 1);
    EXPECT_EQ(s.Record().HostBusy, 1);
    s.Sim().SetScreen('A', "main");
    EXPECT_EQ(s.Driver().IsKeyboardLocked(s.Rec()), 0);
    const uint32_t now = PlatTickCount();
    EXPECT_EQ(s.Record().HostBusy, 0);
    // Unsigned subtraction checks both ends: a time 150 ahead gives 150 and passes, while a time 1
    // behind wraps to 4294967295 and fails.
    EXPECT_LE(s.Record().NextKeyTime - now, 165u);
    EXPECT_THAT(s.Functions(), ElementsAre(4u, 4u, 4u));
}

class AidKeyTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, AidKeyTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

// The 13 passed to SendKey is a key code, while the 13 expected last in the log is the Copy OIA
// function. An accepted key leaves HostBusy set and all three failure counters at zero.
TEST_P(AidKeyTest, HostTakesTheKey) {
    DriverSession s({GetParam()}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(13, nullptr, 0, s.Rec()), TEZ_OK);
    const std::vector<uint32_t> f = s.Functions();
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], 4u);
    EXPECT_EQ(f[1], 3u);
    // The number of polls depends on timing, so only the shape is fixed: one or more Waits between
    // the Send Key and the final Copy OIA.
    for (size_t i = 2; i + 1 < f.size(); ++i) EXPECT_EQ(f[i], 4u) << i;
    EXPECT_EQ(f.back(), 13u);
    EXPECT_THAT(SentKeys(s), ElementsAre("@E"));
    EXPECT_EQ(s.Record().HostBusy, 1);
    EXPECT_EQ(s.Record().KeyRejectCount + s.Record().KeyInhibitCount + s.Record().KeyRetryCount, 0);
}

// Here the host answers so fast that the driver never sees a locked keyboard. The watch must then
// end by itself, without a Copy OIA, leave HostBusy clear and open a pacing window.
TEST_P(AidKeyTest, KeyboardThatStaysFreeEndsTheWatch) {
    DriverSession s({GetParam()}, kSessions);
    EXPECT_EQ(s.Driver().SendKey(27, nullptr, 0, s.Rec()), TEZ_OK);  // answered at once
    const uint32_t now = PlatTickCount();
    const std::vector<uint32_t> f = s.Functions();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[1], 3u);
    for (size_t i = 2; i < f.size(); ++i) EXPECT_EQ(f[i], 4u) << i;
    EXPECT_EQ(s.Record().HostBusy, 0);
    EXPECT_LE(s.Record().NextKeyTime - now, 165u);
    // rfind with position 0 is a prefix test; the new screen proves that the host did act on the
    // key.
    EXPECT_EQ(s.Sim().State('A').rfind("screen next", 0), 0u);
}

TEST(DriverKeyTest, NextAttentionKeyWaitsForPacingWindow) {
    DriverSession s({Variant::Pcm}, kSessions);
    ASSERT_EQ(s.Driver().SendKey(27, nullptr, 0, s.Rec()), TEZ_OK);
    s.Sim().SetScreen('A', "main");
    s.Sim().ClearLog();
    // Overwrites whatever window the first key left, so the test knows the exact time the next key
    // has to wait for.
    s.Record().NextKeyTime = PlatTickCount() + 150;
    // The check below takes a signed difference, which stays right when the tick counter wraps: a
    // pacing time of 0xFFFFFFF0 and an end at 0x10 give 32, not a huge negative step.
    const uint32_t paced = s.Record().NextKeyTime;
    ASSERT_EQ(s.Driver().SendKey(13, nullptr, 0, s.Rec()), TEZ_OK);
    // The key went out no earlier than the pacing time: the call cannot
    // have ended before it.
    EXPECT_GE(static_cast<int32_t>(PlatTickCount() - paced), 0);
    EXPECT_THAT(SentKeys(s), ElementsAre("@E"));
}

// rejects and inhibits are the expected increases of KeyRejectCount and KeyInhibitCount over the
// ten attempts.
struct RejectCase {
    uint16_t key;
    std::string text;
    uint16_t rejects, inhibits;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << "key " << c.key; }

class RejectTest : public ::testing::TestWithParam<RejectCase> {};

// Ten attempts make twenty Send Keys, since each is followed by a reset, the last one included.
// Only nine count as retries because the first attempt is not one, and each attempt reads the OIA
// once to learn why the key was refused.
TEST_P(RejectTest, TenRejectedSendsGiveUp) {
    const RejectCase c = GetParam();
    DriverSession s({Variant::Pcm}, kSessions);
    s.Record().KeyRejectCount = 3;  // counters are never reset
    EXPECT_EQ(s.Driver().SendKey(c.key, nullptr, 0, s.Rec()), TEZ_ERR_KEY_RETRY);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(c.text);
        expected.push_back("@R");
    }
    EXPECT_EQ(SentKeys(s), expected);
    // With the starting value 3, key 44 ends at 13, while key 45 stays at 3 because its refusals
    // go to KeyInhibitCount.
    EXPECT_EQ(s.Record().KeyRejectCount, 3 + c.rejects);
    EXPECT_EQ(s.Record().KeyInhibitCount, c.inhibits);
    EXPECT_EQ(s.Record().KeyRetryCount, 9);
    EXPECT_EQ(s.Sim().Requests(HLLAPI_COPY_OIA).size(), 10u);
    // Giving up on a refused key is reported by return code only, unlike a failing HLLAPI call,
    // which also shows a box.
    EXPECT_TRUE(Boxes().empty());
}

// The two keys are refused in different ways, so each case raises one counter by ten and leaves
// the other alone.
INSTANTIATE_TEST_SUITE_P(DriverKeys, RejectTest,
                         ::testing::Values(RejectCase{44, "@3", 10, 0},
                                           RejectCase{45, "@4", 0, 10}));

// The caller gets the general code TEZ_ERR_HLLAPI; the emulator's own return code 9 and the
// function that failed are kept in the record, and one box is shown.
TEST(DriverKeyTest, SendFailureIsReported) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.Sim().FailCall(HLLAPI_SEND_KEY, 1, 9);
    EXPECT_EQ(s.Driver().SendKey(21, nullptr, 0, s.Rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_SEND_KEY);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_SEND_KEY);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

// The key has already gone out when this call fails. ErrRoutine still names the send-key routine
// while ErrFunction names the Copy OIA inside it, so the two fields together locate the failure.
TEST(DriverKeyTest, OiaFailureWhileWatchingIsReported) {
    DriverSession s({Variant::Pcm}, kSessions);
    s.Sim().FailCall(HLLAPI_COPY_OIA, 1, 9);
    EXPECT_EQ(s.Driver().SendKey(13, nullptr, 0, s.Rec()), TEZ_ERR_HLLAPI);
    EXPECT_EQ(s.Record().ErrRoutine, TEZ_ROUTINE_SEND_KEY);
    EXPECT_EQ(s.Record().ErrFunction, HLLAPI_COPY_OIA);
    EXPECT_EQ(s.Record().ErrCode, 9);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace teztest
