// The in-process window system: windows, subclassing, focus, show state,
// enumeration and the per-thread message queues.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace {

// Guards the log, because window procedures can also run on the second thread that some tests
// start.
std::mutex g_logMutex;
std::vector<std::string> g_messageLog;

void Note(const std::string& entry) {
    std::lock_guard lock(g_logMutex);
    g_messageLog.push_back(entry);
}

// Hands back the entries and leaves the log empty, so a test can call it once to drop the messages
// of its setup and again to compare only what came after.
std::vector<std::string> TakeLog() {
    std::lock_guard lock(g_logMutex);
    return std::exchange(g_messageLog, {});
}

// The title is read when the message arrives, so the logged names depend on a window keeping its
// title while it is being created or destroyed.
std::string NameOf(uint32_t window) {
    char title[64];
    PlatGetWindowText(window, title, sizeof title);
    return title;
}

// Logs "title:message(wParam)" and answers the message number.
intptr_t Recorder(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Note(NameOf(window) + ":" + std::to_string(message) + "(" + std::to_string(wParam) + ")");
    // Adding the message number makes the answer show that this procedure ran: with a default
    // answer of 0, PLAT_WM_USER gives 1024. For the create message the sum must not be -1, which
    // would refuse the window.
    return PlatDefWindowProc(window, message, wParam, lParam) + static_cast<intptr_t>(message);
}

// A plain procedure pointer cannot carry a capture, so the replaced procedure is kept here. It
// must be set before Subclass gets any message other than PLAT_WM_USER.
PlatWndProc g_original = nullptr;

// Swallows WM_USER, passes everything else to the procedure it replaced.
intptr_t Subclass(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == PLAT_WM_USER) {
        Note("sub:" + std::to_string(wParam));
        // Differs from the 1024 that Recorder answers for the same message, so the result tells
        // which of the two handled it.
        return 77;
    }
    return PlatCallWindowProc(g_original, window, message, wParam, lParam);
}

// Windows and queued messages outlive a test body, so the fixture empties the log before each test
// and removes windows and messages after it.
class PlatWindows : public ::testing::Test {
protected:
    void SetUp() override { TakeLog(); }
    void TearDown() override {
        // The handles are collected first and destroyed afterwards, so the set of windows does not
        // change while it is being enumerated. Only top-level windows are listed; their children
        // go with them.
        std::vector<uint32_t> all;
        PlatEnumWindows(
            [](uint32_t w, void* c) {
                static_cast<std::vector<uint32_t>*>(c)->push_back(w);
                return 1;
            },
            &all);
        for (uint32_t w : all) PlatDestroyWindow(w);
        PlatMsg msg;
        // Takes out whatever is still queued for this thread, including messages without a window,
        // which would otherwise turn up in the next test.
        while (PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE)) {}
    }
    static uint32_t Make(const char* title, uint32_t parent = 0, const char* cls = "TezTest") {
        return PlatCreateWindow(cls, title, parent, Recorder);
    }
};

TEST_F(PlatWindows, CreateSendsCreateAndKeepsAttributes) {
    const uint32_t top = Make("Session A", 0, "PCSWS:Main");
    const uint32_t child = Make("child", top);
    ASSERT_NE(top, 0u);
    ASSERT_NE(child, 0u);
    // Creation sends its message directly, so both entries are there without any message loop, and
    // the titles are already set by then.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Session A:1(0)", "child:1(0)"}));
    char buffer[64];
    EXPECT_EQ(PlatGetClassName(top, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "PCSWS:Main");
    // The size counts the terminator: 4 bytes hold "Ses" and the null, and the answer is the 3
    // characters copied.
    EXPECT_EQ(PlatGetWindowText(top, buffer, 4), 3u);
    EXPECT_STREQ(buffer, "Ses");
    EXPECT_EQ(PlatGetParent(child), top);
    EXPECT_EQ(PlatGetParent(top), 0u);
    EXPECT_EQ(PlatGetWindowProcessId(top), PlatProcessId());
    EXPECT_TRUE(PlatSetWindowText(top, "Session B"));
    // Class and title are both matched without regard to case, and a null argument matches
    // anything.
    EXPECT_EQ(PlatFindWindow("pcsws:main", nullptr), top);
    EXPECT_EQ(PlatFindWindow(nullptr, "SESSION B"), top);
    EXPECT_EQ(PlatFindWindow(nullptr, "child"), 0u) << "only top-level windows";
    int marker = 0;
    PlatSetWindowData(child, &marker);
    EXPECT_EQ(PlatGetWindowData(child), &marker);
    // A parent handle that names no window makes creation fail. The error is read straight
    // afterwards, before another call could replace it.
    EXPECT_EQ(PlatCreateWindow("x", "orphan", 0xDEAD, Recorder), 0u);
    EXPECT_EQ(PlatLastError(), PLAT_ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(PlatWindows, ProcedureRefusingCreateGivesNoWindow) {
    const uint32_t w =
        PlatCreateWindow("x", "no", 0, [](uint32_t, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            return m == PLAT_WM_CREATE ? -1 : 0;
        });
    EXPECT_EQ(w, 0u);
    // A refused window must not stay behind where a search can find it.
    EXPECT_EQ(PlatFindWindow("x", nullptr), 0u);
}

TEST_F(PlatWindows, SubclassingReplacesAndChainsTheProcedure) {
    const uint32_t w = Make("w");
    TakeLog();
    g_original = PlatSetWindowProc(w, Subclass);
    EXPECT_EQ(g_original, &Recorder);
    EXPECT_EQ(PlatGetWindowProc(w), &Subclass);
    EXPECT_EQ(PlatSendMessage(w, PLAT_WM_USER, 5, 0), 77);
    // Passes through Subclass to g_original, so Recorder logs "w:273(6)" and its answer of 273
    // comes back up the chain.
    EXPECT_EQ(PlatSendMessage(w, PLAT_WM_COMMAND, 6, 0), static_cast<intptr_t>(PLAT_WM_COMMAND));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"sub:5", "w:273(6)"}));
    EXPECT_EQ(PlatSetWindowProc(w, g_original), &Subclass);
    EXPECT_EQ(PlatSendMessage(w, PLAT_WM_USER, 5, 0), static_cast<intptr_t>(PLAT_WM_USER));
}

TEST_F(PlatWindows, PostedMessagesComeInOrderAndByFilter) {
    const uint32_t a = Make("a");
    const uint32_t b = Make("b");
    const uint32_t bChild = Make("bc", b);
    // The wParam values 1 to 4 number the posts, so the checks below can tell the messages apart
    // and see their order.
    ASSERT_TRUE(PlatPostMessage(a, PLAT_WM_USER + 1, 1, 0));
    ASSERT_TRUE(PlatPostMessage(bChild, PLAT_WM_USER + 2, 2, 0));
    // Window 0 puts the message in the calling thread's queue without tying it to a window.
    ASSERT_TRUE(PlatPostMessage(0, PLAT_WM_TIMER, 3, 0));
    ASSERT_TRUE(PlatPostMessage(b, PLAT_WM_COMMAND, 4, 0));
    PlatMsg msg{};
    // Skips the earlier message for a and only looks at the one for bChild, which therefore has to
    // appear again in the order below.
    ASSERT_TRUE(PlatPeekMessage(&msg, b, 0, 0, PLAT_PM_NOREMOVE));
    EXPECT_EQ(msg.window, bChild) << "a window's filter takes its children";
    // Equal limits select a single message number, so the fourth post is taken from behind the
    // other three.
    ASSERT_TRUE(PlatPeekMessage(&msg, 0, PLAT_WM_COMMAND, PLAT_WM_COMMAND, PLAT_PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    std::vector<uintptr_t> order;
    while (PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE)) order.push_back(msg.wParam);
    EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_FALSE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_FALSE(PlatPeekMessage(&msg, 0xDEAD, 0, 0, PLAT_PM_REMOVE));
}

TEST_F(PlatWindows, QuitComesAfterThePostedMessages) {
    const uint32_t w = Make("w");
    PlatPostMessage(w, PLAT_WM_USER, 1, 0);
    // Posted between two ordinary messages on purpose: both of them must still be delivered before
    // the quit.
    PlatPostQuitMessage(3);
    PlatPostMessage(w, PLAT_WM_USER, 2, 0);
    PlatMsg msg{};
    EXPECT_TRUE(PlatPeekMessage(&msg, w, 0, 0, PLAT_PM_REMOVE));
    EXPECT_TRUE(PlatPeekMessage(&msg, w, 0, 0, PLAT_PM_REMOVE));
    EXPECT_FALSE(PlatPeekMessage(&msg, w, 0, 0, PLAT_PM_REMOVE))
        << "a window filter never takes the quit";
    // The answer 0 is what ends a usual message loop, and the exit code 3 arrives in wParam.
    EXPECT_EQ(PlatGetMessage(&msg, 0, PLAT_WM_USER, PLAT_WM_USER), 0)
        << "quit comes whatever the range";
    EXPECT_EQ(msg.message, PLAT_WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
}

TEST_F(PlatWindows, DispatchCallsTheProcedure) {
    const uint32_t w = Make("w");
    TakeLog();
    PlatPostMessage(w, PLAT_WM_USER + 9, 8, 0);
    PlatMsg msg{};
    ASSERT_EQ(PlatGetMessage(&msg, 0, 0, 0), 1);
    // Dispatching returns the procedure's own answer: 1024 + 9 = 1033, the number that is also in
    // the log.
    EXPECT_EQ(PlatDispatchMessage(&msg), static_cast<intptr_t>(PLAT_WM_USER + 9));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"w:1033(8)"}));
}

TEST_F(PlatWindows, PostFromAnotherThreadWakesAWaitingGet) {
    const uint32_t w = Make("w");
    PlatMsg msg{};
    EXPECT_EQ(PlatWaitMessage(20), 0) << "nothing queued";
    std::thread poster([w] {
        // The delay gives the main thread time to start waiting, so that the post has to wake it.
        PlatSleep(50);
        PlatPostMessage(w, PLAT_WM_USER, 42, 7);
    });
    ASSERT_EQ(PlatGetMessage(&msg, 0, 0, 0), 1);
    poster.join();
    EXPECT_EQ(msg.window, w);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(msg.lParam, 7);

    std::thread second([w] {
        PlatSleep(50);
        PlatPostMessage(w, PLAT_WM_USER, 43, 0);
    });
    // Waiting reports the message but leaves it queued, so the peek below still finds it. The
    // 10000 is an upper limit; the post ends the wait early.
    EXPECT_EQ(PlatWaitMessage(10000), 1);
    second.join();
    EXPECT_TRUE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
    EXPECT_EQ(msg.wParam, 43u);
}

TEST_F(PlatWindows, MessagesGoToTheOwningThreadsQueue) {
    uint32_t foreign = 0;
    std::atomic<bool> posted{false}, done{false};
    std::thread owner([&] {
        foreign = PlatCreateWindow("x", "theirs", 0, Recorder);
        while (!posted) PlatSleep(1);
        PlatMsg msg{};
        done = PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE) && msg.wParam == 9;
    });
    while (foreign == 0) PlatSleep(1);
    EXPECT_TRUE(PlatPostMessage(foreign, PLAT_WM_USER, 9, 0));
    PlatMsg msg{};
    // Checked before posted is set, while the owner has not yet looked at its queue, so an empty
    // result here cannot come from the message having been taken already.
    EXPECT_FALSE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_NOREMOVE));
    posted = true;
    owner.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(PlatIsWindow(foreign)) << "an ended thread's windows are gone";
    EXPECT_FALSE(PlatPostMessage(foreign, PLAT_WM_USER, 9, 0));
}

struct KeyCase {
    uint32_t key;
    bool shift;
    int expected;  // -1: no character
};

// GoogleTest finds this function by its name and uses it to print the parameter when a case fails.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "key " << c.key << (c.shift ? " shifted" : "");
}

class PlatTranslate : public PlatWindows, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PlatTranslate, CharacterKeysPostTheirCharacterNext) {
    const uint32_t w = Make("w");
    PlatPostMessage(w, PLAT_WM_KEYUP, 0x41, 0);  // already queued: comes after the character
    PlatMsg key{w, PLAT_WM_KEYDOWN, 0x10, 0, 0};
    // Translating the shift key's press first makes the translator remember it, which turns the
    // following 'A' into 'A' instead of 'a' and '5' into '%'.
    if (GetParam().shift) PlatTranslateMessage(&key);
    key.wParam = GetParam().key;
    // The answer is nonzero even for keys without a character, such as 0x70, so it cannot be used
    // to tell whether a character was posted.
    EXPECT_NE(PlatTranslateMessage(&key), 0);
    PlatMsg msg{};
    ASSERT_TRUE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
    if (GetParam().expected < 0) {
        EXPECT_EQ(msg.message, PLAT_WM_KEYUP);
    } else {
        EXPECT_EQ(msg.message, PLAT_WM_CHAR);
        EXPECT_EQ(msg.window, w);
        EXPECT_EQ(msg.wParam, static_cast<uintptr_t>(GetParam().expected));
    }
    // Releases shift again, since the remembered state would otherwise carry over into the next
    // case.
    key.message = PLAT_WM_KEYUP;
    key.wParam = 0x10;
    PlatTranslateMessage(&key);
}

INSTANTIATE_TEST_SUITE_P(Keys, PlatTranslate,
                         ::testing::Values(KeyCase{'A', false, 'a'}, KeyCase{'A', true, 'A'},
                                           KeyCase{'5', false, '5'}, KeyCase{'5', true, '%'},
                                           KeyCase{0x0D, false, '\r'}, KeyCase{0x20, false, ' '},
                                           KeyCase{0x70, false, -1}, KeyCase{0x10, false, -1}));

TEST_F(PlatWindows, TranslateIgnoresOtherMessages) {
    // The wParam would give a character in a key press, so this shows that the message number
    // decides.
    PlatMsg msg{0, PLAT_WM_USER, 'A', 0, 0};
    EXPECT_EQ(PlatTranslateMessage(&msg), 0);
    EXPECT_FALSE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
}

TEST_F(PlatWindows, DestroyTakesChildrenParentFirst) {
    const uint32_t top = Make("top");
    const uint32_t c1 = Make("c1", top);
    Make("c1a", c1);
    Make("c2", top);
    TakeLog();
    EXPECT_TRUE(PlatDestroyWindow(top));
    // Each window hears of its end before its children do, and a branch is finished before the
    // next sibling: c1a comes before c2.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"top:2(0)", "c1:2(0)", "c1a:2(0)", "c2:2(0)"}));
    EXPECT_FALSE(PlatIsWindow(top));
    EXPECT_FALSE(PlatIsWindow(c1));
    EXPECT_FALSE(PlatDestroyWindow(top));
    EXPECT_EQ(PlatSendMessage(top, PLAT_WM_USER, 0, 0), 0);
}

TEST_F(PlatWindows, CloseThroughTheDefaultProcedureDestroys) {
    const uint32_t w = Make("w");
    const uint32_t selfDestroying =
        PlatCreateWindow("x", "s", 0, [](uint32_t h, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            if (m == PLAT_WM_DESTROY) PlatDestroyWindow(h);  // no endless recursion
            return 0;
        });
    TakeLog();
    PlatPostMessage(w, PLAT_WM_CLOSE, 0, 0);
    PlatMsg msg{};
    ASSERT_TRUE(PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE));
    PlatDispatchMessage(&msg);
    // Recorder logs the close before handing it to the default procedure, which destroys the
    // window from inside that call, so 16 comes before 2.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"w:16(0)", "w:2(0)"}));
    EXPECT_FALSE(PlatIsWindow(w));
    EXPECT_TRUE(PlatDestroyWindow(selfDestroying));
    EXPECT_FALSE(PlatIsWindow(selfDestroying));
}

int CollectUntil(uint32_t window, void* context) {
    auto* seen = static_cast<std::vector<std::string>*>(context);
    // The name is stored before the decision to stop, so "stop" is itself the last entry and
    // "after" is not reached.
    seen->push_back(NameOf(window));
    return NameOf(window) == "stop" ? 0 : 1;
}

TEST_F(PlatWindows, EnumerationInCreationOrder) {
    const uint32_t one = Make("one");
    const uint32_t a = Make("a", one);
    Make("two");
    Make("b", one);
    Make("a1", a);
    Make("stop");
    Make("after");
    std::vector<std::string> tops, children;
    PlatEnumWindows(CollectUntil, &tops);
    EXPECT_EQ(tops, (std::vector<std::string>{"one", "two", "stop"}));
    PlatEnumChildWindows(one, CollectUntil, &children);
    // Descendants of every depth are listed, each following its parent: a1 comes before b although
    // b was created earlier.
    EXPECT_EQ(children, (std::vector<std::string>{"a", "a1", "b"}));
}

TEST_F(PlatWindows, FocusMovesWithItsMessages) {
    const uint32_t a = Make("a");
    const uint32_t b = Make("b");
    TakeLog();
    EXPECT_EQ(PlatSetFocus(a), 0u);
    EXPECT_EQ(PlatSetFocus(b), a);
    EXPECT_EQ(PlatGetFocus(), b);
    // The window losing focus is told first. Each message carries the other window's handle, or 0
    // when there was none.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:7(0)", "a:8(" + std::to_string(b) + ")",
                                                   "b:7(" + std::to_string(a) + ")"}));
    EXPECT_EQ(PlatSetFocus(0xDEAD), 0u);
    EXPECT_EQ(PlatGetFocus(), b);
    PlatDestroyWindow(b);
    EXPECT_EQ(PlatGetFocus(), 0u);
}

TEST_F(PlatWindows, ForegroundActivatesTheTopLevelWindow) {
    const uint32_t app = Make("app");
    const uint32_t emulator = Make("emu");
    const uint32_t field = Make("field", emulator);
    ASSERT_TRUE(PlatSetForegroundWindow(app));
    TakeLog();
    // Asking for a child brings its top-level window forward, and the focus goes to that window,
    // not to the field.
    ASSERT_TRUE(PlatSetForegroundWindow(field));
    EXPECT_EQ(PlatGetForegroundWindow(), emulator);
    EXPECT_EQ(PlatGetFocus(), emulator);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"app:6(0)", "emu:6(1)",
                                                   "app:8(" + std::to_string(emulator) + ")",
                                                   "emu:7(" + std::to_string(app) + ")"}));
    EXPECT_FALSE(PlatSetForegroundWindow(0xDEAD));
}

TEST_F(PlatWindows, ShowStateAndVisibility) {
    const uint32_t top = Make("top");
    const uint32_t child = Make("child", top);
    TakeLog();
    EXPECT_FALSE(PlatIsWindowVisible(top)) << "windows start hidden";
    // The answer is whether the window was shown before the call, not whether the call succeeded.
    EXPECT_EQ(PlatShowWindow(child, PLAT_SW_SHOW), 0);
    EXPECT_FALSE(PlatIsWindowVisible(child)) << "its parent is hidden";
    EXPECT_EQ(PlatShowWindow(top, PLAT_SW_SHOWNORMAL), 0);
    EXPECT_TRUE(PlatIsWindowVisible(child));
    EXPECT_EQ(PlatShowWindow(top, PLAT_SW_MINIMIZE), 1);
    EXPECT_TRUE(PlatIsIconic(top));
    EXPECT_TRUE(PlatIsWindowVisible(top));
    EXPECT_EQ(PlatShowWindow(top, PLAT_SW_RESTORE), 1);
    EXPECT_FALSE(PlatIsIconic(top));
    EXPECT_EQ(PlatShowWindow(top, PLAT_SW_HIDE), 1);
    EXPECT_FALSE(PlatIsWindowVisible(top));
    // Minimizing and restoring leave the window shown, so they add no entry; only real changes
    // between hidden and shown do.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"child:24(1)", "top:24(1)", "top:24(0)"}));
}

TEST_F(PlatWindows, BeepsAreCounted) {
    // The counter is not reset between tests, so only the difference is compared.
    const uint32_t before = PlatBeepCount();
    PlatMessageBeep(0);
    PlatMessageBeep(PLAT_MB_ICONEXCLAMATION);
    EXPECT_EQ(PlatBeepCount() - before, 2u);
}

}  // namespace
