// Handing a session to the user: ended by the application from its own
// window, or by a key the user presses in the emulator's window (with the
// driver's interception options), a failing or pending keystroke
// intercept, and deallocation or close of the task during the hand-over.
#include <gmock/gmock.h>

#include <cstring>

#include "fixture.h"

namespace teztest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Window status bits of the emulator's window services.
constexpr uint16_t kShow = 0x0008, kMinimize = 0x0400;

// Emulation returns only when the hand-over is over and handles window messages meanwhile. A test
// that must act during the hand-over therefore queues a function with PostToOwnWindow first and
// checks what it recorded after Emulation has returned.
class HandOverTest : public SessionATest {
protected:
    // Window Status requests: (mode, status word) in the build's layout.
    std::vector<std::pair<int, uint16_t>> StatusRequests() {
        std::vector<std::pair<int, uint16_t>> out;
        // The log order is kept because callers index the result. The status word lies at offset 6
        // in the Pcm build and at 2 in the other, so callers compare decoded pairs and need not
        // know the layout.
        for (const auto& r : T().Sim().Requests(HLLAPI_WINDOW_STATUS))
            out.emplace_back(r.dataIn[T().OptionAt()], Word16(r.dataIn, T().Pcm() ? 6 : 2));
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, HandOverTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(HandOverTest, EndedFromTheApplicationsWindow) {
    PlatShowWindow(window_, PLAT_SW_MINIMIZE);
    bool upMeanwhile = false;
    uint8_t statusMeanwhile = 0;
    // Preset so that a posted function that never ran cannot pass for a successful EndEmulation.
    int16_t ended = 1;
    // This has to be queued before Emulation is called, as nothing after that call runs until the
    // hand-over has ended.
    T().PostToOwnWindow([&] {
        upMeanwhile = !PlatIsIconic(window_) && PlatGetForegroundWindow() == window_;
        statusMeanwhile = T().SharedStatus(handle_);
        ended = LoadedApi().EndEmulation(handle_, 0);
    });
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_EMULATION_ENDED);
    EXPECT_EQ(ended, TEZ_OK);
    EXPECT_TRUE(upMeanwhile);
    EXPECT_EQ(statusMeanwhile, TEZ_STATUS_EMULATING);

    // The window is as it was, the focus back with the application, the
    // session Ready and usable; no keystroke interception was asked for.
    EXPECT_TRUE(PlatIsIconic(window_));
    EXPECT_EQ(PlatGetFocus(), T().OwnWindow());
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_READY);
    SessionInfo info{};
    EXPECT_EQ(LoadedApi().Query(handle_, ' ', &info), TEZ_OK);
    EXPECT_EQ(info.Status, TEZ_STATUS_READY);
    const auto status = StatusRequests();
    // One query (mode 2) reads the state to come back to, one set (mode 1) brings the window up,
    // and a second set restores it. The size is asserted first because the lines below index the
    // vector.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0].first, 2);
    EXPECT_EQ(status[1], std::make_pair(1, uint16_t{0x1080}));
    EXPECT_EQ(status[2].first, 1);
    // Only the two bits 0x0008 and 0x0400 are compared, together 0x0408, because the window was
    // minimised before the hand-over. Other bits of the restored word may differ.
    EXPECT_EQ(status[2].second & (kShow | kMinimize), kShow | kMinimize);
    EXPECT_THAT(T().Functions(), Not(Contains(HLLAPI_START_KEYSTROKE_INTERCEPT)));
    // The hand-over is already over, so ending it once more is a state error and not a harmless
    // repeat.
    EXPECT_EQ(LoadedApi().EndEmulation(handle_, 0), TEZ_ERR_EMULATION_STATE);
}

TEST_P(HandOverTest, AttentionKeyIsReturnedAndReachesTheHost) {
    // The user types a name, which goes to the host, and presses PF3 in
    // the emulator's window; the driver intercepts it and the library then
    // sends it.
    constexpr uintptr_t kF3 = 0x72;
    std::string typed;
    // Queued ahead of the key message below, so the screen text is read while the hand-over still
    // runs and before PF3 ends it.
    T().PostToOwnWindow([&] {
        T().Sim().TypeKeys('A', "ALICE");
        typed = T().Sim().ScreenText('A');
    });
    PlatPostMessage(window_, PLAT_WM_KEYDOWN, kF3, 0);
    // With the attention key flag the result is the code of the key, 44 for PF3, in place of
    // TEZ_EMULATION_ENDED.
    EXPECT_EQ(LoadedApi().Emulation(handle_, TEZ_EMULATION_ATTENTION_KEY), 44);
    EXPECT_THAT(typed, ::testing::HasSubstr("ALICE"));  // not intercepted
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_READY);
    const auto start = T().Sim().Requests(HLLAPI_START_KEYSTROKE_INTERCEPT);
    ASSERT_EQ(start.size(), 1u);
    // Start option 'D' lets ordinary characters through, which is why ALICE reached the screen
    // without ending the hand-over.
    EXPECT_EQ(start[0].dataIn[T().OptionAt()], 'D');
    EXPECT_EQ(start[0].lengthIn, 256u);
    EXPECT_EQ(T().Sim().Requests(HLLAPI_POST_INTERCEPT_STATUS).at(0).dataIn[T().OptionAt()], 'A');
    EXPECT_EQ(T().Sim().Requests(HLLAPI_STOP_KEYSTROKE_INTERCEPT).size(), 1u);
    const auto sent = T().Sim().Requests(HLLAPI_SEND_KEY);
    // Exactly one key is sent: the letters were typed straight into the emulator, so only the
    // intercepted PF3 needs the library to send it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dataIn.substr(0, 2), "@3");
    EXPECT_THAT(T().Sim().State('A'), ::testing::StartsWith("screen done"));
}

TEST_P(HandOverTest, EndedByTheApplicationWhileKeysAreWatched) {
    // No key is pressed here, so the interception is still running when the application ends the
    // hand-over. It must be stopped once all the same, and with no key caught there is nothing to
    // send on.
    T().PostToOwnWindow([&] { LoadedApi().EndEmulation(handle_, 0); });
    EXPECT_EQ(LoadedApi().Emulation(handle_, TEZ_EMULATION_ATTENTION_KEY), TEZ_EMULATION_ENDED);
    EXPECT_EQ(T().Sim().Requests(HLLAPI_STOP_KEYSTROKE_INTERCEPT).size(), 1u);
    EXPECT_TRUE(T().Sim().Requests(HLLAPI_SEND_KEY).empty());
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_READY);
}

// The driver's interception options, given in the record directly.
struct KeyCase {
    const char* name;
    // In the cases below, bit 0x01 selects start option 'D' (without it 'L'), 0x02 passes the
    // caught key on to the host, and 0x08 gives the focus back to the application. So 0x09 means
    // 'D' with the focus back and nothing sent.
    uint16_t options;
    const char* typed;
    char startOption;
    // Holds TEZ_ERR_BAD_KEY when the caught key has no code. The hand-over still ends with
    // TEZ_EMULATION_KEY then, so the failure shows only in this field.
    int16_t key;           // EmulationKey
    const char* passedOn;  // the Send Key the host receives, or null
    bool focusBack;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class InterceptTest : public ::testing::TestWithParam<std::tuple<Variant, KeyCase>> {};

TEST_P(InterceptTest, KeyEndsTheHandOver) {
    const auto& [variant, c] = GetParam();
    Task t(KindSetup(variant, 1));
    ASSERT_EQ(t.Open(), TEZ_OK);
    const int16_t handle = t.Allocate('A');
    SessionRecord* record = t.Record(handle);
    ASSERT_NE(record, nullptr);
    // The options go into the session record and the record goes to the driver's own call. This
    // reaches combinations of bits one by one, where the other tests only pass Emulation a flag.
    record->EmulationOptions = c.options;
    // The pointer is copied by an init-capture because c is a structured binding, which a lambda
    // cannot capture by name before C++20.
    t.PostToOwnWindow([&t, typed = c.typed] { t.Sim().TypeKeys('A', typed); });
    EXPECT_EQ(t.LoadedApi().ActivateEmulator(record), TEZ_EMULATION_KEY);
    EXPECT_EQ(record->EmulationKey, c.key);
    EXPECT_EQ(t.Sim().Requests(HLLAPI_START_KEYSTROKE_INTERCEPT).at(0).dataIn[t.OptionAt()],
              c.startOption);
    const auto sent = t.Sim().Requests(HLLAPI_SEND_KEY);
    if (c.passedOn == nullptr) {
        EXPECT_TRUE(sent.empty());
    } else {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].dataIn, c.passedOn);
        // The length counts characters and not keys: "@A@Q" is one key with code 2, yet it is sent
        // with length 4.
        EXPECT_EQ(sent[0].lengthIn, std::strlen(c.passedOn));
    }
    // Both outcomes are checked, so a driver that gave the focus back regardless of the option
    // would fail the cases without bit 0x08.
    if (c.focusBack) EXPECT_EQ(PlatGetFocus(), t.OwnWindow());
    else EXPECT_NE(PlatGetFocus(), t.OwnWindow());
    EXPECT_EQ(t.Sim().Requests(HLLAPI_STOP_KEYSTROKE_INTERCEPT).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    DriverBuilds, InterceptTest,
    ::testing::Combine(
        ::testing::Values(Variant::Pcm, Variant::Non),
        ::testing::Values(
            KeyCase{"EnterFocusBack", 0x09, "@E", 'D', 13, nullptr, true},
            KeyCase{"EnterPassedOn", 0x03, "@E", 'D', 13, "@E", false},
            KeyCase{"PrefixKeyPassedOn", 0x02, "@A@Q", 'L', 2, "@A@Q", false},
            KeyCase{"AidNotInTable", 0x01, "@z", 'D', TEZ_ERR_BAD_KEY, nullptr, false},
            KeyCase{"CharacterNotInTable", 0x08, "x", 'L', TEZ_ERR_BAD_KEY, nullptr, true})),
    CaseName<KeyCase>);

TEST_P(HandOverTest, PendingInterceptIsStartedAgain) {
    // The first start request answers 4, which the library takes as pending and repeats. Code 9 in
    // the next test is final, so the two tests together fix where the retry stops.
    T().Sim().FailCall(HLLAPI_START_KEYSTROKE_INTERCEPT, 1, 4);
    T().PostToOwnWindow([&] { T().Sim().TypeKeys('A', "@E"); });
    EXPECT_EQ(LoadedApi().Emulation(handle_, TEZ_EMULATION_ATTENTION_KEY), 13);
    const auto start = T().Sim().Requests(HLLAPI_START_KEYSTROKE_INTERCEPT);
    // One injected answer and one real one. The key queued above is caught only by the second,
    // successful start.
    ASSERT_EQ(start.size(), 2u);
    EXPECT_TRUE(start[0].injected);
    EXPECT_EQ(start[1].rcOut, 0u);
}

TEST_P(HandOverTest, FailingInterceptIsReported) {
    T().Sim().FailCall(HLLAPI_START_KEYSTROKE_INTERCEPT, 1, 9);
    EXPECT_EQ(LoadedApi().Emulation(handle_, TEZ_EMULATION_ATTENTION_KEY), TEZ_ERR_HLLAPI);
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_READY);
    ErrorInfo error{};
    EXPECT_EQ(LoadedApi().ExtendedError(handle_, &error), TEZ_OK);
    // The extended error names the routine and the HLLAPI function that failed, and keeps the
    // emulator's own code 9, while the caller of Emulation sees only the general TEZ_ERR_HLLAPI.
    EXPECT_EQ(error.ErrRoutine, TEZ_ROUTINE_ACTIVATE_EMULATOR);
    EXPECT_EQ(error.ErrFunction, HLLAPI_START_KEYSTROKE_INTERCEPT);
    EXPECT_EQ(error.ErrCode, 9);
    ASSERT_EQ(T().boxes.size(), 1u);
    EXPECT_EQ(T().boxes[0].caption, "TEZ ERROR - 101");
    // The window was brought up and is not restored: two status requests.
    EXPECT_EQ(StatusRequests().size(), 2u);
}

TEST_P(HandOverTest, SecondEmulationOfTheSessionIsRefused) {
    int16_t inner = 0;
    T().PostToOwnWindow([&] {
        inner = LoadedApi().Emulation(handle_, 0);
        // The refused inner call leaves the first hand-over running, so it has to be ended here or
        // the outer Emulation would keep waiting.
        LoadedApi().EndEmulation(handle_, 0);
    });
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_EMULATION_ENDED);
    EXPECT_EQ(inner, TEZ_ERR_EMULATION_STATE);
}

TEST_P(HandOverTest, DeallocationWithoutFlagIsRefused) {
    int16_t refused = 0, closeRefused = 0;
    T().PostToOwnWindow([&] {
        refused = LoadedApi().Deallocate(handle_);
        closeRefused = LoadedApi().CloseTask(0, 0);
        // Neither refusal may disturb the hand-over: this call still finds it active and ends it
        // in the ordinary way.
        LoadedApi().EndEmulation(handle_, 0);
    });
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_EMULATION_ENDED);
    EXPECT_EQ(refused, TEZ_ERR_EMULATION_STATE);
    EXPECT_EQ(closeRefused, TEZ_ERR_EMULATION_STATE);
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_READY);
    // A refusal comes before any teardown, so host notification is still on. The next test expects
    // the stop request once the flag is given.
    EXPECT_THAT(T().Functions(), Not(Contains(HLLAPI_STOP_HOST_NOTIFICATION)));
}

TEST_P(HandOverTest, DeallocationWithFlagEndsTheEmulation) {
    int16_t freed = 1;
    T().PostToOwnWindow([&] { freed = LoadedApi().InternalDeallocate(handle_, 1); });
    EXPECT_EQ(LoadedApi().Emulation(handle_, TEZ_EMULATION_ATTENTION_KEY), TEZ_EMULATION_ENDED);
    EXPECT_EQ(freed, TEZ_OK);
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_FREE);
    // Handles count from 1 and table entries from 0, so handle 1 owns entry 0.
    const uint32_t owner = T().Table().Entries[handle_ - 1].OwnerProcess;  // packed: by value
    EXPECT_EQ(owner, 0u);
    EXPECT_THAT(T().Functions(), Contains(HLLAPI_STOP_HOST_NOTIFICATION));
    // The interception is stopped exactly once even though the session is freed before Emulation
    // returns.
    EXPECT_EQ(T().Sim().Requests(HLLAPI_STOP_KEYSTROKE_INTERCEPT).size(), 1u);
    EXPECT_EQ(T().Record(handle_), nullptr);
}

TEST_P(HandOverTest, SessionFreedInANestedHandOverOfItself) {
    // Ended, handed over again from the window procedure, and deallocated
    // inside that second hand-over: both return, neither touches the
    // freed session.
    int16_t inner = 0;
    T().PostToOwnWindow([&] {
        // After this the session may be handed over again although the outer Emulation has not
        // returned yet. The function queued next then runs inside the inner call and frees the
        // session under both.
        LoadedApi().EndEmulation(handle_, 0);
        T().PostToOwnWindow([&] { LoadedApi().InternalDeallocate(handle_, 1); });
        inner = LoadedApi().Emulation(handle_, 0);
    });
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_EMULATION_ENDED);
    EXPECT_EQ(inner, TEZ_EMULATION_ENDED);
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_FREE);
    EXPECT_EQ(T().Record(handle_), nullptr);
}

TEST_P(HandOverTest, CloseWithFlagEndsTheEmulation) {
    int16_t closed = 1;
    T().PostToOwnWindow([&] { closed = LoadedApi().Close(1); });
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_EMULATION_ENDED);
    EXPECT_EQ(closed, TEZ_OK);
    EXPECT_EQ(T().SharedStatus(handle_), TEZ_STATUS_FREE);
    // Closing freed the session, so the old handle is refused before a new hand-over can begin.
    EXPECT_EQ(LoadedApi().Emulation(handle_, 0), TEZ_ERR_NOT_ALLOCATED);
}

// The scenario's user presses PF3 a while after the interception started.
class ScenarioUserTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, ScenarioUserTest,
                         ::testing::Values(Variant::Pcm, Variant::Non), VariantName);

TEST_P(ScenarioUserTest, KeysTypedDuringTheHandOver) {
    TaskSetup setup = KindSetup(GetParam(), 1);
    // Replacing zero characters inserts the user line in front of the main screen. If the scenario
    // had no such text, find would give npos and replace would throw, so the test cannot run
    // without its user.
    setup.scenario.replace(setup.scenario.find("  screen main"), 0, "  user 100 \"@3\"\n");
    Task t(setup);
    ASSERT_EQ(t.Open(), TEZ_OK);
    const int16_t handle = t.Allocate('A');
    // The same code 44 as for a posted PF3 key message, here reached through the keystroke "@3"
    // from the scenario.
    EXPECT_EQ(t.LoadedApi().Emulation(handle, TEZ_EMULATION_ATTENTION_KEY), 44);
    EXPECT_THAT(t.Sim().State('A'), ::testing::StartsWith("screen done"));
}

}  // namespace
}  // namespace teztest
