// The emulator's session window: found in the way of each emulator kind
// (and not found when the emulator does not give it), and its state set
// and read through the emulator's window services.
#include <gmock/gmock.h>

#include "fixture.h"

namespace teztest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string Text(uint32_t window, bool className) {
    // Zero-filled, so a call that writes nothing gives an empty string.
    char buffer[80] = {};
    if (className) PlatGetClassName(window, buffer, sizeof buffer);
    else PlatGetWindowText(window, buffer, sizeof buffer);
    return buffer;
}

// Climbs until a window has no parent. A window that is already top-level comes back itself, so
// callers can use this for MDI children and plain windows alike.
uint32_t TopLevel(uint32_t window) {
    while (PlatGetParent(window) != 0) window = PlatGetParent(window);
    return window;
}

// The emulator's window layout for a kind: its class, and the MDI frame.
std::string Scenario(const std::string& windowClass, bool mdi) {
    // The emulator block has to be complete with its "end" before the session list follows. The
    // class is quoted, which allows names with a colon such as PCSWS:Main.
    return "emulator\n  class \"" + windowClass + "\"\n" + (mdi ? "  layout mdi\n" : "") + "end\n" +
           kSessions;
}

// The scenario with a session's window titled otherwise.
std::string Titled(std::string scenario, char letter, const std::string& title) {
    const std::string from = std::string("title \"SESSION") + letter + "\"";
    // For letter 'A' this replaces title "SESSIONA" with the new title. If the text is absent,
    // find gives npos and replace throws, so a changed session list is noticed at once.
    scenario.replace(scenario.find(from), from.size(), "title \"" + title + "\"");
    return scenario;
}

struct KindCase {
    const char* name;
    int kind;
    std::string scenario;
    // Name and value pairs for the task's settings; the class search of kinds 0 and 10 takes its
    // WndClass and WndTitle from here.
    std::vector<std::pair<std::string, std::string>> values;
    // Without the connect request that comes before the search; the test removes that one before
    // comparing.
    std::vector<uint32_t> functions;  // the requests of one search
    const char* topClass;             // class of the top-level window found
    const char* title;                // the window's title (during the search for kind 2)
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// ConsoleProgramTest picks entries 1 and 3 by position, so new cases belong at the end. The Kind6
// class is split into two literals because "\xA9" directly followed by "A" would be read as one
// longer hex escape. In Kind10WithTitle the '?' stands for the session letter: SESS?ON becomes
// SESSAON for A, which is then found inside "3270 SESSAON".
const KindCase kKinds[] = {
    {"Kind1", 1, Scenario("PCSWS:Main", false), {}, {101, 104, 102}, "PCSWS:Main", "SESSIONA"},
    {"Kind5", 5, Scenario("EXTRA", false), {}, {101, 104, 102}, "EXTRA", "SESSIONA"},
    {"Kind2", 2, Scenario("MdiFrame", true), {}, {101, 106, 106, 102}, "MdiFrame", "sessiona [A]"},
    {"Kind3", 3, Scenario("RUMBA", false), {}, {1002}, "RUMBA", "SESSIONA"},
    {"Kind4", 4, Scenario("EMU4", false), {}, {16}, "EMU4", "SESSIONA"},
    {"Kind6",
     6,
     Scenario("NL\xA9"
              "ANCHORWINDOW",
              false),
     {},
     {},
     "NL\xA9"
     "ANCHORWINDOW",
     "SESSIONA"},
    {"Kind7", 7, Scenario("FRAME", true), {}, {}, "FRAME", "SESSIONA"},
    {"Kind8", 8, Scenario("ICOT_Frame", false), {}, {}, "ICOT_Frame", "SESSIONA"},
    {"Kind9", 9, Scenario("RLinkW", false), {}, {}, "RLinkW", "SESSIONA"},
    {"Kind0WithClass",
     0,
     Scenario("MYEMU", false),
     {{"WndClass", "MYEMU"}},
     {},
     "MYEMU",
     "SESSIONA"},
    {"Kind10WithTitle",
     10,
     Titled(Titled(Scenario("MYEMU", false), 'A', "3270 SESSAON"), 'B', "3270 SESSBON"),
     {{"WndClass", "MYEMU"}, {"WndTitle", "SESS?ON"}},
     {},
     "MYEMU",
     "3270 SESSAON"},
};

// A task of a case's kind, settings and scenario with session A allocated.
template <class Case>
int16_t OpenWithA(std::unique_ptr<Task>& task, Variant variant, const Case& c) {
    // Works for KindCase and MissCase alike, as both have kind, values and scenario.
    TaskSetup setup = KindSetup(variant, c.kind);
    setup.values = c.values;
    setup.scenario = c.scenario;
    // The task is handed to the caller through the reference, since the returned handle is of use
    // only while the task lives.
    task = std::make_unique<Task>(setup);
    // 0 stands for failure here, so callers assert a non-zero handle before they use the task.
    if (task->Open() != TEZ_OK) return 0;
    return task->Allocate('A');
}

class FindTest : public ::testing::TestWithParam<std::tuple<Variant, KindCase>> {};

TEST_P(FindTest, FindsTheSessionWindow) {
    const auto& [variant, c] = GetParam();
    std::unique_ptr<Task> task;
    const int16_t handle = OpenWithA(task, variant, c);
    ASSERT_NE(handle, 0);
    Task& t = *task;
    uint32_t window = 0;
    ASSERT_EQ(t.LoadedApi().GetEmulatorHandle(handle, &window), TEZ_OK);
    ASSERT_NE(window, 0u);
    // The class is compared at the top level because in an MDI layout the session window is a
    // child of the frame's client.
    EXPECT_EQ(Text(TopLevel(window), true), c.topClass);
    if (c.kind == 2) {
        // The search named the window for itself and named it back.
        const auto renames = t.Sim().Requests(HLLAPI_CHANGE_PS_WINDOW_NAME);
        ASSERT_EQ(renames.size(), 2u);
        // Session letter, option 1 and the 12 characters of "sessiona [A]" make 14 bytes; the
        // request's length of 15 is one more.
        EXPECT_EQ(renames[0].dataIn.substr(0, 14), std::string("A\x01sessiona [A]", 14));
        EXPECT_EQ(renames[0].lengthIn, 15u);
        // Option 2 takes the temporary name back, so the window must carry its old title SESSIONA
        // once the search is over.
        EXPECT_EQ(renames[1].dataIn[1], 2);
        EXPECT_EQ(Text(window, false), "SESSIONA");
    } else {
        EXPECT_EQ(Text(window, false), c.title);
    }
    std::vector<uint32_t> functions = t.Functions();
    // Kinds 1 to 5 first connect the session (the gate); the class search
    // asks the emulator nothing.
    functions.erase(functions.begin());
    EXPECT_THAT(functions, ElementsAreArray(c.functions));

    // The other session's window is another one.
    const int16_t other = t.Allocate('B');
    uint32_t second = 0;
    ASSERT_EQ(t.LoadedApi().GetEmulatorHandle(other, &second), TEZ_OK);
    EXPECT_NE(second, 0u);
    // A search that ignored the session letter would give the same window for both sessions.
    EXPECT_NE(second, window);
}

INSTANTIATE_TEST_SUITE_P(DriverBuilds, FindTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::ValuesIn(kKinds)),
                         CaseName<KindCase>);

// A program without a window of its own (a console program): the session
// window is the first window of the process, 0x10000, and the kinds whose
// emulator answers 16 bits (5; 3 in the NON build) get 0 as that answer.
class ConsoleProgramTest : public ::testing::TestWithParam<std::tuple<Variant, KindCase>> {};

// Entry 1 is Kind5 and entry 3 is Kind3, so the order of kKinds matters here.
INSTANTIATE_TEST_SUITE_P(DriverBuilds, ConsoleProgramTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::Values(kKinds[1], kKinds[3])),
                         CaseName<KindCase>);

// One case per process: the windows a process made stay numbered.
TEST_P(ConsoleProgramTest, FindsASessionWindowWhoseLowBitsAreZero) {
    const auto& [variant, c] = GetParam();
    TaskSetup setup = KindSetup(variant, c.kind);
    setup.scenario = c.scenario;
    // Without an own window the emulator's window is created first and gets the number 0x10000,
    // whose low 16 bits are 0. The search must not read that answer as "no window".
    setup.ownWindow = false;
    Task t(setup);
    ASSERT_EQ(t.Open(), TEZ_OK);
    const int16_t handle = t.Allocate('A');
    ASSERT_NE(handle, 0);
    uint32_t window = 0;
    ASSERT_EQ(t.LoadedApi().GetEmulatorHandle(handle, &window), TEZ_OK);
    ASSERT_NE(window, 0u);
    // Guards the premise of the test: if window numbering changed, the other checks could pass
    // without touching the case of zero low bits.
    EXPECT_EQ(TopLevel(window) & 0xFFFF, 0u) << std::hex << window << " is not the case under test";
    EXPECT_EQ(Text(window, false), "SESSIONA");
    EXPECT_EQ(Text(TopLevel(window), true), c.topClass);
}

// The requests each kind's search makes, in the build's layouts.
class FindRequestTest : public ::testing::TestWithParam<Variant> {};

INSTANTIATE_TEST_SUITE_P(DriverBuilds, FindRequestTest,
                         ::testing::Values(Variant::Pcm, Variant::Non), VariantName);

TEST_P(FindRequestTest, WindowServicesQueriesOfKinds1And5) {
    for (int kind : {1, 5}) {
        // Adds the kind to failure messages, as both kinds share the checks in this loop.
        SCOPED_TRACE(kind);
        Task t(KindSetup(GetParam(), kind));
        ASSERT_EQ(t.Open(), TEZ_OK);
        t.Sim().ClearLog();
        uint32_t frame = 0;
        const uint32_t window = t.LoadedApi().FindEmulatorWindow('A', &frame);
        EXPECT_NE(window, 0u);
        // Without an MDI layout the session window is its own frame, so both results are the same.
        EXPECT_EQ(frame, window);
        const auto status = t.Sim().Requests(HLLAPI_WINDOW_STATUS);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].dataIn[0], 'A');
        // Kind 1 asks with mode 3 and kind 5 with mode 2. In the non-Pcm build that also changes
        // the request size, 22 against 16 bytes, while Pcm uses 28 for both.
        EXPECT_EQ(status[0].dataIn[t.OptionAt()], kind == 1 ? 3 : 2);
        const uint32_t size = kind == 1 ? (t.Pcm() ? 28 : 22) : (t.Pcm() ? 28 : 16);
        EXPECT_EQ(status[0].lengthIn, size);
        EXPECT_EQ(t.Sim().Requests(HLLAPI_CONNECT_WINDOW_SERVICES).at(0).lengthIn, 4u);
    }
}

TEST_P(FindRequestTest, WindowFunctionsOfKind3OpenTheWindowWhenNeeded) {
    Task t(KindSetup(GetParam(), 3));
    ASSERT_EQ(t.Open(), TEZ_OK);
    t.Allocate('A');
    // The first query fails with 1, which makes the search open the window with function 1000 and
    // ask once more.
    t.Sim().FailCall(1002, 1, 1);
    uint32_t frame = 0;
    const uint32_t window = t.LoadedApi().FindEmulatorWindow('A', &frame);
    EXPECT_NE(window, 0u);
    EXPECT_EQ(frame, window);
    EXPECT_THAT(t.Functions(), ElementsAre(1002u, 1000u, 1002u));
    const auto open = t.Sim().Requests(1000);
    // The name is sent with its terminating null, 8 characters and 1 byte, while the length field
    // holds 1 and not the size of the name.
    EXPECT_EQ(open[0].dataIn.substr(0, 9), std::string("SESSIONA\0", 9));
    EXPECT_EQ(open[0].lengthIn, 1u);
}

TEST_P(FindRequestTest, HandleQueryOfKind4AsksThreeTimes) {
    Task t(KindSetup(GetParam(), 4));
    ASSERT_EQ(t.Open(), TEZ_OK);
    t.Sim().ClearLog();
    // Only the first attempt fails, so the search must stop at the second one, which gives the
    // window.
    t.Sim().FailCall(HLLAPI_WINDOW_HANDLE, 1, 1);
    uint32_t frame = 0;
    EXPECT_NE(t.LoadedApi().FindEmulatorWindow('A', &frame), 0u);
    auto calls = t.Sim().Requests(HLLAPI_WINDOW_HANDLE);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rcIn, 1u);
    // The return code field going in changes with each attempt: 1, then 2, then 1 again on the
    // third, as the end of this test shows.
    EXPECT_EQ(calls[1].rcIn, 2u);
    EXPECT_EQ(calls[1].dataIn[0], 'A');

    t.Sim().ClearLog();
    // The last argument makes three calls in a row fail. That uses up every attempt, and both the
    // result and the frame come back as 0.
    t.Sim().FailCall(HLLAPI_WINDOW_HANDLE, 1, 1, 3);
    EXPECT_EQ(t.LoadedApi().FindEmulatorWindow('A', &frame), 0u);
    EXPECT_EQ(frame, 0u);
    calls = t.Sim().Requests(HLLAPI_WINDOW_HANDLE);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].rcIn, 1u);
}

// Where the emulator or the window list does not give the window.
struct MissCase {
    const char* name;
    int kind;
    std::string scenario;
    std::vector<std::pair<std::string, std::string>> values;
    uint32_t failFunction;  // 0: no injected failure
    // How many calls in a row fail. A search that tries again needs more than one failure before
    // it gives up.
    uint32_t failCount;
};
void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }

// Kind3 needs two failures because its search opens the window after the first and asks again. The
// Kind7 class "FRAMES" is one letter longer than the "FRAME" that kind looks for, so a comparison
// of the beginning alone would wrongly match.
const MissCase kMisses[] = {
    {"Kind1StatusFails", 1, kSessions, {}, 104, 1},
    {"Kind5ServicesFail", 5, kSessions, {}, 101, 1},
    {"Kind2RenameFails", 2, Scenario("MdiFrame", true), {}, 106, 1},
    {"Kind2NoMdiFrame", 2, Scenario("Frame", true), {}, 0, 0},
    {"Kind3WindowFunctionsFail", 3, kSessions, {}, 1002, 2},
    {"Kind7OtherClass", 7, Scenario("FRAMES", false), {}, 0, 0},
    {"Kind7OtherTitle", 7, Scenario("FRAME", false), {{"WndTitle", "HOST?"}}, 0, 0},
    {"Kind0WithoutClass", 0, Scenario("", false), {}, 0, 0},
    {"Kind10WithoutClass", 10, Scenario("", false), {}, 0, 0},
    {"Kind11", 11, kSessions, {}, 0, 0},
    {"Kind12", 12, kSessions, {}, 0, 0},
};

class MissTest : public ::testing::TestWithParam<std::tuple<Variant, MissCase>> {};

TEST_P(MissTest, FindsNoWindow) {
    const auto& [variant, c] = GetParam();
    std::unique_ptr<Task> task;
    const int16_t handle = OpenWithA(task, variant, c);
    ASSERT_NE(handle, 0);
    Task& t = *task;
    // Injected after opening and allocating, so the failure hits the search and not the start.
    if (c.failFunction != 0) t.Sim().FailCall(c.failFunction, 1, 9, c.failCount);
    uint32_t window = 1;
    // A window that is not found is no error: the call succeeds and writes 0 over the preset 1.
    EXPECT_EQ(t.LoadedApi().GetEmulatorHandle(handle, &window), TEZ_OK);
    EXPECT_EQ(window, 0u);
    if (c.kind >= 11) {
        EXPECT_THAT(t.Functions(), ElementsAre(HLLAPI_CONNECT_PS));  // the gate only
    }
    // A step that fails after window services were connected must still disconnect them. For 101
    // the connect itself failed, so there is no such rule for that case.
    if (c.failFunction == 104 || c.failFunction == 106) {
        EXPECT_EQ(t.Functions().back(), HLLAPI_DISCONNECT_WINDOW_SERVICES);
    }
}

INSTANTIATE_TEST_SUITE_P(DriverBuilds, MissTest,
                         ::testing::Combine(::testing::Values(Variant::Pcm, Variant::Non),
                                            ::testing::ValuesIn(kMisses)),
                         CaseName<MissCase>);

// ---------------------------------------------------------- window state

using StateTest = SessionATest;

INSTANTIATE_TEST_SUITE_P(DriverBuilds, StateTest, ::testing::Values(Variant::Pcm, Variant::Non),
                         VariantName);

TEST_P(StateTest, SetAndQuery) {
    uint16_t state = 0x0400;  // minimise
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, &state, 1), TEZ_OK);
    EXPECT_TRUE(PlatIsIconic(window_));
    // Cleared so that the bits checked next can only come from the query.
    state = 0;
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, &state, 7), TEZ_OK);  // any mode but 1 reads
    // 0x0408 joins 0x0400, set above, with 0x0008, which the window services report for a
    // minimised window as well.
    EXPECT_EQ(state & 0x0408, 0x0408);

    const auto status = T().Sim().Requests(HLLAPI_WINDOW_STATUS);
    ASSERT_EQ(status.size(), 2u);
    // The zero bytes are the last four of the request: 24 + 4 gives the Pcm size of 28, and 12 + 4
    // gives 16.
    const size_t mode = T().OptionAt(), word = T().Pcm() ? 6 : 2, zero = T().Pcm() ? 24 : 12;
    EXPECT_EQ(status[0].lengthIn, T().Pcm() ? 28u : 16u);
    EXPECT_EQ(status[0].dataIn[mode], 1);
    EXPECT_EQ(Word16(status[0].dataIn, word), 0x0400);
    EXPECT_EQ(status[1].dataIn[mode], 2);
    // A query sends the word as 0, so no state from the caller gets into the request.
    EXPECT_EQ(Word16(status[1].dataIn, word), 0);
    EXPECT_EQ(status[1].dataIn.substr(zero, 4), std::string(4, '\0'));
    // Each call connects the session and window services, makes one status request and disconnects
    // again; no connection is kept for the next call.
    EXPECT_THAT(T().Functions(), ElementsAre(1u, 101u, 104u, 102u, 1u, 101u, 104u, 102u));
}

TEST_P(StateTest, WindowServicesFailure) {
    uint16_t state = 0;
    T().Sim().FailCall(HLLAPI_WINDOW_STATUS, 1, 9);
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, &state, 2), TEZ_ERR_WINDOW_SERVICES);
    // Window services stay connected after a failing status request.
    EXPECT_THAT(T().Functions(), ElementsAre(1u, 101u, 104u));
    // The 1 counts from this injection on, as window services were already connected once earlier
    // in the test.
    T().Sim().FailCall(HLLAPI_CONNECT_WINDOW_SERVICES, 1, 1);
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, &state, 2), TEZ_ERR_WINDOW_SERVICES);
    T().Sim().FailCall(HLLAPI_DISCONNECT_WINDOW_SERVICES, 1, 1);
    // A failing disconnect is reported too, even though the state itself had been read by then.
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, &state, 2), TEZ_ERR_WINDOW_SERVICES);
    // These failures are only returned. A failing interception during a hand-over, by contrast,
    // also puts up a message box.
    EXPECT_TRUE(T().boxes.empty());
    EXPECT_EQ(T().LoadedApi().EmulatorState(handle_, nullptr, 2), TEZ_ERR_NULL_ARGUMENT);
    EXPECT_EQ(T().LoadedApi().DriverEmulatorState('A', 2, nullptr), TEZ_ERR_NULL_ARGUMENT);
}

}  // namespace
}  // namespace teztest
