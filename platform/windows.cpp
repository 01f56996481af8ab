// An in-process window system: windows with a class, a title, a parent, a
// replaceable procedure and a show state; focus and the active window; one
// message queue per thread.
//
// One lock guards the windows; each queue has its own lock and condition,
// taken after the windows' lock is released.  No lock is held while a
// window procedure runs, so procedures may call anything here.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "internal/platform_hooks.h"
#include "tez/platform.h"

namespace tezplat {
namespace {

// Messages reach a procedure by two routes: a send calls it directly on the caller's thread, while
// a post goes to the queue of the thread that created the window, where a peek or get takes it and
// a dispatch turns it into a send. A thread's queue is made and registered the first time the
// thread needs it. Code that calls out first copies handles or procedures under the windows' lock,
// then releases it, so a handle may have died by the time it is used and is looked up again. The
// count of waiting messages must change together with the queues, or the quick test in
// PlatPeekMessage gives wrong answers.
constexpr uint32_t kFirstWindowHandle = 0x10000;
constexpr uintptr_t kActiveFlag = 1;    // WA_ACTIVE
constexpr uintptr_t kInactiveFlag = 0;  // WA_INACTIVE
constexpr uint32_t kEyShift = 0x10, kEyLeftShift = 0xA0, kEyRightShift = 0xA1;
constexpr uint32_t kSysKeyUp = 0x0105;

// Messages waiting in all queues of the process, quit requests included:
// a look at an empty queue returns at once, without its lock.
std::atomic<uint32_t> g_waiting{0};

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<PlatMsg> posted;
    bool quit = false;
    int quitCode = 0;
    // Runs when the last shared_ptr goes, which may be a poster's after the owning thread has
    // ended. Taking off what was left unread keeps g_waiting from staying above zero for good.
    ~Queue() { g_waiting -= static_cast<uint32_t>(posted.size()) + (quit ? 1 : 0); }
};

struct Window {
    std::string className;
    std::string title;
    uint32_t parent = 0;
    PlatWndProc proc = nullptr;
    void* data = nullptr;
    uint64_t thread = 0;
    bool visible = false;
    bool iconic = false;
    // Set on a whole subtree before its first WM_DESTROY, so that a second destroy from inside a
    // procedure returns at once.
    bool destroying = false;
};

struct WindowSystem {
    std::mutex mutex;
    std::map<uint32_t, Window> windows;  // handles grow, so this is creation order
    std::unordered_map<uint64_t, std::shared_ptr<Queue>> queues;
    uint32_t lastHandle = kFirstWindowHandle - 1;
    uint32_t focus = 0;
    uint32_t foreground = 0;
};

// Allocated once and never freed, so the destructors of thread states that run late in the process
// still find the mutex and the maps.
WindowSystem& SharedWindowSystem() {
    static auto* instance = new WindowSystem;
    return *instance;
}

std::atomic<uint32_t> g_beeps{0};
std::atomic<uint64_t> g_lastThread{0};

std::vector<uint32_t> SubtreeLocked(const WindowSystem& ws, uint32_t root);

// The calling thread's queue; when the thread ends, its queue and its
// windows go with it (without messages: no procedure runs in a dying thread).
struct ThreadState {
    // Counts up from 1 and is not reused, so a window's thread number cannot come to mean a later
    // thread.
    uint64_t id = ++g_lastThread;
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    bool shift = false;

    ThreadState() {
        // The member initialisers have already run, so id and queue are ready to be registered.
        // This takes the windows' lock, so the first Self() of a thread must not happen while that
        // lock is held.
        std::lock_guard lock(SharedWindowSystem().mutex);
        SharedWindowSystem().queues.emplace(id, queue);
    }
    ~ThreadState() {
        WindowSystem& ws = SharedWindowSystem();
        std::lock_guard lock(ws.mutex);
        ws.queues.erase(id);
        std::vector<uint32_t> doomed;
        for (const auto& [handle, window] : ws.windows) {
            if (window.thread == id) {
                // Descendants go too, even those another thread created, so that no window is left
                // with a dead parent. Handles are gathered first because erasing inside the loop
                // would invalidate its iterator. A child of the same thread is listed twice, which
                // erasing by key tolerates.
                auto tree = SubtreeLocked(ws, handle);
                doomed.insert(doomed.end(), tree.begin(), tree.end());
            }
        }
        for (uint32_t handle : doomed) ws.windows.erase(handle);
        if (!ws.windows.contains(ws.focus)) ws.focus = 0;
        if (!ws.windows.contains(ws.foreground)) ws.foreground = 0;
    }
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
};

ThreadState& Self() {
    thread_local ThreadState state;
    return state;
}

// The window with its descendants, parents before children, in creation order.
std::vector<uint32_t> SubtreeLocked(const WindowSystem& ws, uint32_t root) {
    // Pre-order: each window directly followed by its own subtree.
    std::vector<uint32_t> ordered;
    // Each level scans the whole map. With 2 and 3 as children of 1, and 4 as a child of 2, the
    // result is 1, 2, 4, 3. A parent must exist when its child is created and so has the smaller
    // handle, which rules out cycles. The root comes first even if it is not in the map.
    auto visit = [&](auto&& me, uint32_t h) -> void {
        ordered.push_back(h);
        for (const auto& [handle, window] : ws.windows) {
            if (window.parent == h) me(me, handle);
        }
    };
    visit(visit, root);
    return ordered;
}

// The answer can be out of date as soon as the lock is released. Callers use it to skip dead
// windows, and the send that follows looks the handle up again.
bool Exists(uint32_t handle) {
    std::lock_guard lock(SharedWindowSystem().mutex);
    return SharedWindowSystem().windows.contains(handle);
}

// Runs `read` on the window under the lock; false (error 1400) when absent.
template <class F>
bool WithWindow(uint32_t handle, F&& read) {
    WindowSystem& ws = SharedWindowSystem();
    std::lock_guard lock(ws.mutex);
    auto it = ws.windows.find(handle);
    if (it == ws.windows.end()) {
        Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The mutex is not recursive, so `read` may only touch the window and must not call a function
    // that takes the windows' lock.
    read(it->second);
    return true;
}

// Climbs parent links until a window has none. A handle that is not in the map is returned as it
// is.
uint32_t TopLevelLocked(const WindowSystem& ws, uint32_t handle) {
    for (;;) {
        auto it = ws.windows.find(handle);
        if (it == ws.windows.end() || it->second.parent == 0) return handle;
        handle = it->second.parent;
    }
}

void Post(Queue& queue, const PlatMsg& msg, bool first) {
    {
        std::lock_guard lock(queue.mutex);
        if (first) {
            queue.posted.push_front(msg);
        } else {
            queue.posted.push_back(msg);
        }
        // Counted under the queue's lock, so a taker cannot subtract the message before it has
        // been added.
        ++g_waiting;
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    queue.arrived.notify_all();
}

PlatMsg MakeMsg(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return PlatMsg{window, message, wParam, lParam, PlatTickCount()};
}

// What a peek or get looks for.
struct Filter {
    std::set<uint32_t> windows;  // empty: any
    uint32_t first = 0;
    uint32_t last = 0;

    // A window filter also shuts out messages posted to window 0. The range is inclusive and 0 to
    // 0 means any message: 0x100 to 0x108 lets 0x102 through, while 0 to 0x10 is a real range and
    // does not.
    bool Matches(const PlatMsg& msg) const {
        if (!windows.empty() && !windows.contains(msg.window)) return false;
        return (first == 0 && last == 0) || (msg.message >= first && msg.message <= last);
    }
};

// The filter for a window and its children; false when the window is gone.
bool MakeFilter(uint32_t window, uint32_t first, uint32_t last, Filter& filter) {
    filter.first = first;
    filter.last = last;
    // The set of windows stays empty here, which Matches reads as any window.
    if (window == 0) return true;
    WindowSystem& ws = SharedWindowSystem();
    std::lock_guard lock(ws.mutex);
    if (!ws.windows.contains(window)) return false;
    const auto tree = SubtreeLocked(ws, window);
    // The set is a snapshot of the subtree, taken so that matching under the queue's lock never
    // needs the windows' lock.
    filter.windows.insert(tree.begin(), tree.end());
    return true;
}

// Takes (or looks at) the first matching message; the queue lock is held.
// A quit request comes once nothing else matches, and only to an
// unfiltered look, whatever the message range.
bool TakeLocked(Queue& queue, const Filter& filter, bool remove, PlatMsg& msg) {
    auto it = std::find_if(queue.posted.begin(), queue.posted.end(),
                           [&](const PlatMsg& m) { return filter.Matches(m); });
    if (it != queue.posted.end()) {
        msg = *it;
        if (remove) {
            queue.posted.erase(it);
            // Only a removal lowers the count; a message that was merely looked at is still
            // waiting.
            --g_waiting;
        }
        return true;
    }
    if (queue.quit && filter.windows.empty()) {
        msg = MakeMsg(0, PLAT_WM_QUIT, static_cast<uintptr_t>(queue.quitCode), 0);
        if (remove) {
            queue.quit = false;
            --g_waiting;
        }
        return true;
    }
    return false;
}

// The character a key gives on a US keyboard, or -1.
int CharacterOf(uint32_t key, bool shift) {
    if (key >= 'A' && key <= 'Z')
        return shift ? static_cast<int>(key) : static_cast<int>(key - 'A' + 'a');
    // The digit indexes the string of shifted signs: key '2' with shift gives index 2, '@'.
    // Without shift the key code is already the character.
    if (key >= '0' && key <= '9') return shift ? ")!@#$%^&*("[key - '0'] : static_cast<int>(key);
    // The numeric pad ignores shift: 0x65 gives '0' + 5, which is '5'.
    if (key >= 0x60 && key <= 0x69) return static_cast<int>('0' + key - 0x60);  // numeric pad
    switch (key) {
    case 0x08: return '\b';
    case 0x09: return '\t';
    case 0x0D: return '\r';
    case 0x1B: return 0x1B;
    case 0x20: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return -1;
    }
}

bool IsShift(uintptr_t key) {
    return key == kEyShift || key == kEyLeftShift || key == kEyRightShift;
}

// The window that gets focus; sends the focus messages.
uint32_t MoveFocus(uint32_t window) {
    WindowSystem& ws = SharedWindowSystem();
    uint32_t previous;
    {
        std::lock_guard lock(ws.mutex);
        previous = ws.focus;
        if (previous == window) return previous;
        // Stored before the messages go out, so a procedure that asks for the focus while handling
        // them sees the new window. Setting the focus to where it already is returns above and
        // sends nothing.
        ws.focus = window;
    }
    if (previous != 0 && Exists(previous)) PlatSendMessage(previous, PLAT_WM_KILLFOCUS, window, 0);
    // If the procedure told of the loss destroyed this window, the send finds no window and
    // returns 0.
    if (window != 0) PlatSendMessage(window, PLAT_WM_SETFOCUS, previous, 0);
    return previous;
}

}  // namespace
}  // namespace tezplat

using namespace tezplat;

extern "C" {

uint32_t PlatCreateWindow(const char* className, const char* title, uint32_t parent,
                          PlatWndProc proc) {
    // Must come before the lock: a thread's first Self() registers its queue under the same mutex
    // and would deadlock inside it.
    const uint64_t thread = Self().id;
    WindowSystem& ws = SharedWindowSystem();
    uint32_t handle;
    {
        std::lock_guard lock(ws.mutex);
        if (parent != 0 && !ws.windows.contains(parent)) {
            Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Handles only grow, the first being 0x10000, which is what keeps the map in creation
        // order.
        handle = ++ws.lastHandle;
        Window& window = ws.windows[handle];
        window.className = className == nullptr ? "" : className;
        window.title = title == nullptr ? "" : title;
        window.parent = parent;
        // No window is stored with a null procedure, here or in PlatSetWindowProc, so
        // PlatSendMessage can call it without a test.
        window.proc = proc == nullptr ? PlatDefWindowProc : proc;
        window.thread = thread;
    }
    // As the original: a procedure that answers WM_CREATE with -1 refuses the window.
    if (PlatSendMessage(handle, PLAT_WM_CREATE, 0, 0) == -1) {
        PlatDestroyWindow(handle);
        return 0;
    }
    return handle;
}

int PlatDestroyWindow(uint32_t window) {
    WindowSystem& ws = SharedWindowSystem();
    std::vector<uint32_t> tree;
    {
        std::lock_guard lock(ws.mutex);
        auto it = ws.windows.find(window);
        if (it == ws.windows.end()) {
            Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The window is already being destroyed further up the stack or by another thread.
        // Reporting success ends the recursion when a WM_DESTROY handler destroys its own window
        // again.
        if (it->second.destroying) return 1;
        tree = SubtreeLocked(ws, window);
        for (uint32_t h : tree) ws.windows[h].destroying = true;
    }
    // Parents hear before their children. The windows stay in the map until the whole tree has
    // been told, so a procedure can still read titles, data and parents.
    for (uint32_t h : tree) {
        if (Exists(h)) PlatSendMessage(h, PLAT_WM_DESTROY, 0, 0);
    }
    std::lock_guard lock(ws.mutex);
    for (uint32_t h : tree) ws.windows.erase(h);
    // Focus and foreground fall back to 0 without any focus or activation message.
    if (!ws.windows.contains(ws.focus)) ws.focus = 0;
    if (!ws.windows.contains(ws.foreground)) ws.foreground = 0;
    return 1;
}

int PlatIsWindow(uint32_t window) { return window != 0 && Exists(window) ? 1 : 0; }

// Returns the replaced procedure, which the new one can chain to through PlatCallWindowProc. A
// null `proc` puts the default back; a null result means the window was absent.
PlatWndProc PlatSetWindowProc(uint32_t window, PlatWndProc proc) {
    PlatWndProc old = nullptr;
    WithWindow(window, [&](Window& w) {
        old = w.proc;
        w.proc = proc == nullptr ? PlatDefWindowProc : proc;
    });
    return old;
}

PlatWndProc PlatGetWindowProc(uint32_t window) {
    PlatWndProc proc = nullptr;
    WithWindow(window, [&](Window& w) { proc = w.proc; });
    return proc;
}

intptr_t PlatCallWindowProc(PlatWndProc proc, uint32_t window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    return proc == nullptr ? 0 : proc(window, message, wParam, lParam);
}

intptr_t PlatDefWindowProc(uint32_t window, uint32_t message, uintptr_t, intptr_t) {
    // Closing destroys the window unless its own procedure handles WM_CLOSE and does not pass it
    // on to here.
    if (message == PLAT_WM_CLOSE) PlatDestroyWindow(window);
    return 0;
}

void PlatSetWindowData(uint32_t window, void* data) {
    WithWindow(window, [&](Window& w) { w.data = data; });
}

void* PlatGetWindowData(uint32_t window) {
    void* data = nullptr;
    WithWindow(window, [&](Window& w) { data = w.data; });
    return data;
}

uint32_t PlatGetWindowText(uint32_t window, char* buffer, uint32_t size) {
    std::string title;
    // Copied out so that the caller's buffer is written with the lock released. An absent window
    // leaves the title empty, with the error set.
    WithWindow(window, [&](Window& w) { title = w.title; });
    return CopyCut(title, buffer, size);
}

int PlatSetWindowText(uint32_t window, const char* title) {
    return WithWindow(window, [&](Window& w) { w.title = title == nullptr ? "" : title; }) ? 1 : 0;
}

uint32_t PlatGetClassName(uint32_t window, char* buffer, uint32_t size) {
    std::string name;
    WithWindow(window, [&](Window& w) { name = w.className; });
    return CopyCut(name, buffer, size);
}

uint32_t PlatGetParent(uint32_t window) {
    uint32_t parent = 0;
    WithWindow(window, [&](Window& w) { parent = w.parent; });
    return parent;
}

uint32_t PlatGetWindowProcessId(uint32_t window) {
    // Every window here belongs to this process, so the lookup only decides between its id and 0.
    return WithWindow(window, [](Window&) {}) ? static_cast<uint32_t>(::getpid()) : 0u;
}

// Returns whether the window was visible before, not whether the call worked: 0 stands for a
// hidden window and for an absent one, which also sets the error.
int PlatShowWindow(uint32_t window, int command) {
    bool before = false;
    bool after = false;
    const bool known = WithWindow(window, [&](Window& w) {
        before = w.visible;
        switch (command) {
        // Hiding leaves the iconic flag alone, so a minimised window that is hidden and then shown
        // with PLAT_SW_SHOW is still minimised.
        case PLAT_SW_HIDE: w.visible = false; break;
        case PLAT_SW_SHOWMINIMIZED:
        case PLAT_SW_MINIMIZE:
        case 7:   // SW_SHOWMINNOACTIVE
        case 11:  // SW_FORCEMINIMIZE
            w.visible = true;
            w.iconic = true;
            break;
        case PLAT_SW_SHOW:
        case 8:  // SW_SHOWNA
            w.visible = true;
            break;
        default:  // normal, maximized, restore and the rest show the window un-minimised
            w.visible = true;
            w.iconic = false;
            break;
        }
        after = w.visible;
    });
    // Sent only when visibility changed: minimising a visible window sends nothing, minimising a
    // hidden one does.
    if (known && before != after) PlatSendMessage(window, PLAT_WM_SHOWWINDOW, after ? 1 : 0, 0);
    return before ? 1 : 0;
}

int PlatIsWindowVisible(uint32_t window) {
    WindowSystem& ws = SharedWindowSystem();
    std::lock_guard lock(ws.mutex);
    // Visible only when the window and all its ancestors are.
    for (uint32_t h = window; h != 0;) {
        auto it = ws.windows.find(h);
        // A missing window anywhere on the way up counts as not visible.
        if (it == ws.windows.end() || !it->second.visible) return 0;
        h = it->second.parent;
    }
    return window != 0 ? 1 : 0;
}

int PlatIsIconic(uint32_t window) {
    bool iconic = false;
    WithWindow(window, [&](Window& w) { iconic = w.iconic; });
    return iconic ? 1 : 0;
}

// Window 0 is allowed and clears the focus. The result is the previous focus, so 0 can mean either
// that there was none or that the handle was bad.
uint32_t PlatSetFocus(uint32_t window) {
    if (window != 0 && !Exists(window)) {
        Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return MoveFocus(window);
}

uint32_t PlatGetFocus(void) {
    std::lock_guard lock(SharedWindowSystem().mutex);
    return SharedWindowSystem().focus;
}

int PlatSetForegroundWindow(uint32_t window) {
    WindowSystem& ws = SharedWindowSystem();
    uint32_t top, previous, focus;
    {
        std::lock_guard lock(ws.mutex);
        if (!ws.windows.contains(window)) {
            Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        top = TopLevelLocked(ws, window);
        previous = ws.foreground;
        ws.foreground = top;
        focus = ws.focus;
        // Makes the test at the end fail, so the focus stays on a child and is not pulled up to
        // its top-level window. With the focus on 0x10001, a child of 0x10000, activating either
        // one leaves it on 0x10001.
        if (focus != 0 && TopLevelLocked(ws, focus) == top) focus = top;  // focus is already inside
    }
    if (previous != top) {
        // The window losing activation is told first, if it still exists. `foreground` already
        // holds the new window by then.
        if (previous != 0 && Exists(previous))
            PlatSendMessage(previous, PLAT_WM_ACTIVATE, kInactiveFlag, top);
        PlatSendMessage(top, PLAT_WM_ACTIVATE, kActiveFlag, previous);
    }
    if (focus != top) MoveFocus(top);
    return 1;
}

uint32_t PlatGetForegroundWindow(void) {
    std::lock_guard lock(SharedWindowSystem().mutex);
    return SharedWindowSystem().foreground;
}

void PlatEnumWindows(PlatEnumCallback callback, void* context) {
    if (callback == nullptr) return;
    // A snapshot, because the callback runs without the lock and may create or destroy windows.
    // New ones are not visited, and dead ones are skipped. A callback result of 0 ends the walk.
    std::vector<uint32_t> tops;
    {
        std::lock_guard lock(SharedWindowSystem().mutex);
        for (const auto& [handle, window] : SharedWindowSystem().windows) {
            if (window.parent == 0) tops.push_back(handle);
        }
    }
    for (uint32_t h : tops) {
        if (Exists(h) && callback(h, context) == 0) return;
    }
}

void PlatEnumChildWindows(uint32_t parent, PlatEnumCallback callback, void* context) {
    if (parent == 0) {
        PlatEnumWindows(callback, context);
        return;
    }
    if (callback == nullptr) return;
    std::vector<uint32_t> tree;
    {
        std::lock_guard lock(SharedWindowSystem().mutex);
        if (!SharedWindowSystem().windows.contains(parent)) {
            Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
            return;
        }
        tree = SubtreeLocked(SharedWindowSystem(), parent);
    }
    // Starts at 1 because entry 0 is the parent itself. The rest are descendants of any depth, not
    // only direct children.
    for (size_t i = 1; i < tree.size(); ++i) {
        if (Exists(tree[i]) && callback(tree[i], context) == 0) return;
    }
}

// A null name or title matches anything. Several matches give the oldest window, since the map
// runs in creation order; two nulls give the oldest top-level window.
uint32_t PlatFindWindow(const char* className, const char* title) {
    std::lock_guard lock(SharedWindowSystem().mutex);
    for (const auto& [handle, window] : SharedWindowSystem().windows) {
        if (window.parent != 0) continue;
        if (className != nullptr && !EqualsNoCase(window.className, className)) continue;
        if (title != nullptr && !EqualsNoCase(window.title, title)) continue;
        return handle;
    }
    return 0;
}

int PlatPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Holding a share keeps the queue alive if its thread ends between the lookup and the post.
    std::shared_ptr<Queue> queue;
    if (window == 0) {
        queue = Self().queue;
    } else {
        std::lock_guard lock(SharedWindowSystem().mutex);
        auto it = SharedWindowSystem().windows.find(window);
        if (it != SharedWindowSystem().windows.end()) {
            auto q = SharedWindowSystem().queues.find(it->second.thread);
            if (q != SharedWindowSystem().queues.end()) queue = q->second;
        }
    }
    if (!queue) {
        Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Post(*queue, MakeMsg(window, message, wParam, lParam), false);
    return 1;
}

int PlatPostQuitMessage(int exitCode) {
    Queue& queue = *Self().queue;
    {
        std::lock_guard lock(queue.mutex);
        // Quit is a flag, not a queued message, so repeated requests count once and the last exit
        // code wins.
        if (!queue.quit) ++g_waiting;
        queue.quit = true;
        queue.quitCode = exitCode;
    }
    queue.arrived.notify_all();
    return 1;
}

// Runs the procedure on the calling thread, whichever thread owns the window, and without a queue.
// The pointer is copied out first so that no lock is held during the call.
intptr_t PlatSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlatWndProc proc = nullptr;
    if (!WithWindow(window, [&](Window& w) { proc = w.proc; })) return 0;
    return proc(window, message, wParam, lParam);
}

namespace {

// A look into the calling thread's queue (PlatPeekMessage past its quick
// test), kept apart so that the quick test needs no frame.
__attribute__((noinline)) int PeekQueue(PlatMsg* msg, uint32_t window, uint32_t first,
                                        uint32_t last, uint32_t remove) {
    Filter filter;
    if (!MakeFilter(window, first, last, filter)) {
        Fail(PLAT_ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Queue& queue = *Self().queue;
    std::lock_guard lock(queue.mutex);
    // The message is copied into `msg` under the queue's lock; without PLAT_PM_REMOVE it stays
    // queued and the next look finds it again.
    return TakeLocked(queue, filter, (remove & PLAT_PM_REMOVE) != 0, *msg) ? 1 : 0;
}

}  // namespace

int PlatPeekMessage(PlatMsg* msg, uint32_t window, uint32_t first, uint32_t last, uint32_t remove) {
    if (msg == nullptr) return 0;
    // Nothing queued anywhere: an unfiltered look finds nothing.
    if (window == 0 && g_waiting.load(std::memory_order_acquire) == 0) return 0;
    return PeekQueue(msg, window, first, last, remove);
}

int PlatGetMessage(PlatMsg* msg, uint32_t window, uint32_t first, uint32_t last) {
    Filter filter;
    if (msg == nullptr || !MakeFilter(window, first, last, filter)) {
        Fail(msg == nullptr ? PLAT_ERROR_INVALID_PARAMETER : PLAT_ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Queue& queue = *Self().queue;
    std::unique_lock lock(queue.mutex);
    // The predicate does the taking: when it returns true, the message is already in `msg` and off
    // the queue. It is tested before the first wait, so a message already there returns without
    // blocking.
    queue.arrived.wait(lock, [&] { return TakeLocked(queue, filter, true, *msg); });
    return msg->message == PLAT_WM_QUIT ? 0 : 1;
}

int PlatWaitMessage(uint32_t milliseconds) {
    Queue& queue = *Self().queue;
    std::unique_lock lock(queue.mutex);
    // Takes nothing off the queue, so a peek or get must follow, or the next wait returns at once.
    // No filter applies, and 0 milliseconds only checks.
    return queue.arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return !queue.posted.empty() || queue.quit; })
               ? 1
               : 0;
}

int PlatTranslateMessage(const PlatMsg* msg) {
    if (msg == nullptr) return 0;
    const uint32_t m = msg->message;
    if (m != PLAT_WM_KEYDOWN && m != PLAT_WM_KEYUP && m != PLAT_WM_SYSKEYDOWN && m != kSysKeyUp)
        return 0;
    ThreadState& state = Self();
    // Shift is tracked per thread from the key messages translated here, so a loop that skips this
    // call for shift keys gets unshifted characters.
    if (IsShift(msg->wParam)) state.shift = m == PLAT_WM_KEYDOWN;
    if (m == PLAT_WM_KEYDOWN) {
        const int c = CharacterOf(static_cast<uint32_t>(msg->wParam), state.shift);
        // The character is the next message the thread sees, as the original's.
        if (c >= 0)
            Post(*state.queue,
                 MakeMsg(msg->window, PLAT_WM_CHAR, static_cast<uintptr_t>(c), msg->lParam), true);
    }
    return 1;
}

intptr_t PlatDispatchMessage(const PlatMsg* msg) {
    // Messages posted to window 0 belong to the thread and have no procedure to run.
    if (msg == nullptr || msg->window == 0) return 0;
    return PlatSendMessage(msg->window, msg->message, msg->wParam, msg->lParam);
}

// Makes no sound; it only counts, and PlatBeepCount reads the total.
void PlatMessageBeep(uint32_t) { ++g_beeps; }

uint32_t PlatBeepCount(void) { return g_beeps; }

}  // extern "C"
