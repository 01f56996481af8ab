// The emulator's session windows and message boxes in the application's own
// window system, made through the platform layer when the application has
// loaded it.
#include "session_windows.h"

#include "tez/platform.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sstream>

namespace tezsim {
namespace {

// Published Window Status bits.
constexpr uint16_t kShow = 0x0008, kHide = 0x0010, kActivate = 0x0080;
constexpr uint16_t kMinimize = 0x0400, kMaximize = 0x0800, kRestore = 0x1000;

// The platform layer's window calls, found in the application's process.
struct Platform {
    // `create` doubles as the loaded flag: Load looks it up last and clears it when another call
    // is missing, so a non-null `create` means every pointer here can be used.
    decltype(&PlatCreateWindow) create = nullptr;
    decltype(&PlatIsWindow) isWindow = nullptr;
    decltype(&PlatShowWindow) show = nullptr;
    decltype(&PlatIsWindowVisible) isVisible = nullptr;
    decltype(&PlatIsIconic) isIconic = nullptr;
    decltype(&PlatSetForegroundWindow) setForeground = nullptr;
    decltype(&PlatGetForegroundWindow) getForeground = nullptr;
    decltype(&PlatSetFocus) setFocus = nullptr;
    decltype(&PlatSetWindowText) setText = nullptr;
    decltype(&PlatDefWindowProc) defProc = nullptr;

    bool Load() {
        if (create != nullptr) return true;
        // RTLD_NOLOAD gives a handle only when the library is already in the process, so this call
        // never brings the platform layer in. A failed Load leaves `create` null and the next
        // refresh tries again.
        void* lib = ::dlopen("libtezplatform.so", RTLD_NOW | RTLD_NOLOAD);
        if (lib == nullptr) return false;
        // Casts each symbol to the type of the field it fills; a symbol that is not found leaves
        // that field null for the check below.
        auto get = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        };
        get(isWindow, "PlatIsWindow");
        get(show, "PlatShowWindow");
        get(isVisible, "PlatIsWindowVisible");
        get(isIconic, "PlatIsIconic");
        get(setForeground, "PlatSetForegroundWindow");
        get(getForeground, "PlatGetForegroundWindow");
        get(setFocus, "PlatSetFocus");
        get(setText, "PlatSetWindowText");
        get(defProc, "PlatDefWindowProc");
        get(create, "PlatCreateWindow");
        const bool complete = isWindow && show && isVisible && isIconic && setForeground &&
                              getForeground && setFocus && setText && defProc && create;
        if (!complete) create = nullptr;
        ::dlclose(lib);  // stays loaded: the application holds it
        return complete;
    }
};

// A session's windows: `frame` takes the status bits (the session's
// top-level window, or its window inside the MDI client), `child` the
// focus, `top` is the top-level window that becomes the foreground.
struct Window {
    // A handle of 0 means no window. In the plain layout `frame` and `top` are the same window; in
    // the "mdi" layout `frame` and `child` are the same and `top` is the MDI frame all sessions
    // share.
    uint32_t frame = 0, child = 0, top = 0;
    // The title from the listing. A changed name is not stored here, so that a reset can go back
    // to this one.
    std::string title;
};

// Guards the session table and the loading of the platform calls. It is not recursive and is held
// while windows are created and shown, so the window procedure takes it for key messages only,
// through SessionOf.
std::mutex g_mutex;
Platform g_platform;
std::map<char, Window> g_windows;
uint32_t g_mdiFrame = 0, g_mdiClient = 0;  // the frame of the "mdi" layout

KeySink g_keySink = nullptr;

// The keystroke mnemonic of a key that gives no character, or "".
std::string MnemonicOf(uintptr_t key) {
    constexpr uintptr_t kF1 = 0x70, kF24 = 0x87;
    static const char* const kPf = "123456789abcdefghijklmno";
    // F1 to F24 index the 24 characters of kPf: 0x70 gives "@1", 0x79 (F10) gives index 9 and
    // "@a", 0x87 gives index 23 and "@o".
    if (key >= kF1 && key <= kF24) return std::string("@") + kPf[key - kF1];
    switch (key) {
    case 0x0D: return "@E";  // Enter
    case 0x1B: return "@C";  // Esc: Clear
    case 0x09: return "@T";  // Tab
    case 0x08: return "@<";  // Backspace
    default: return "";
    }
}

// The session whose window this is, or 0.
char SessionOf(uint32_t window) {
    // The lock covers the lookup alone and is released before the caller runs the key sink. The
    // MDI frame and its client belong to no session and give 0.
    std::lock_guard lock(g_mutex);
    for (const auto& [letter, w] : g_windows)
        if (w.frame == window || w.child == window) return letter;
    return 0;
}

// Keys the user presses in a session window are typed on the session (the
// "keys" control command); the platform's translation gives the
// characters.
intptr_t SessionWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::string keys;
    // Enter, Esc, Tab and Backspace are taken at key-down; the lower bound on characters keeps
    // their control codes from being typed a second time. "@" starts a mnemonic, so a typed one is
    // doubled.
    if (message == PLAT_WM_KEYDOWN) keys = MnemonicOf(wParam);
    else if (message == PLAT_WM_CHAR && wParam > 0x20 && wParam < 0x7F)
        keys = wParam == '@' ? "@@" : std::string(1, static_cast<char>(wParam));
    if (!keys.empty()) {
        const char letter = SessionOf(window);
        if (letter != 0 && g_keySink != nullptr) g_keySink(letter, keys);
        // A recognised key is consumed here even when the window has no session or no sink is set.
        return 0;
    }
    return g_platform.defProc(window, message, wParam, lParam);
}

// The caller holds g_mutex. A visible foreground window gives 0x0008 | 0x0080 = 0x0088. Activation
// is judged by `top`, so in the "mdi" layout every session reports it while the shared frame is in
// front.
uint16_t StatusOf(const Window& w) {
    uint16_t status = g_platform.isVisible(w.frame) ? kShow : kHide;
    if (g_platform.isIconic(w.frame)) status |= kMinimize;
    if (g_platform.getForeground() == w.top) status |= kActivate;
    return status;
}

// The bits are applied one after the other: with both hide and show set the window ends up shown,
// and activation comes last so that the focus goes to a window already in its final state.
void SetStatus(const Window& w, uint16_t status) {
    if (status & kHide) g_platform.show(w.frame, PLAT_SW_HIDE);
    if (status & kShow) g_platform.show(w.frame, PLAT_SW_SHOW);
    if (status & kMinimize) g_platform.show(w.frame, PLAT_SW_MINIMIZE);
    if (status & kMaximize) g_platform.show(w.frame, PLAT_SW_SHOWMAXIMIZED);
    if (status & kRestore) g_platform.show(w.frame, PLAT_SW_RESTORE);
    if (status & kActivate) {
        g_platform.setForeground(w.top);
        g_platform.setFocus(w.child);
    }
}

// Low byte first, whatever the machine's byte order: 0x1234 is stored as 0x34, 0x12. Bytes that
// would fall at or past `size` are dropped.
void Put16(char* data, uint32_t size, uint32_t at, uint32_t v) {
    for (uint32_t i = 0; i < 2 && at + i < size; ++i)
        data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put32(char* data, uint32_t size, uint32_t at, uint32_t v) {
    Put16(data, size, at, v & 0xFFFF);
    Put16(data, size, at + 2, v >> 16);
}

}  // namespace

// Can be repeated with the same listing: live windows are kept and missing ones made. A session
// that is no longer listed keeps its window.
void RefreshSessionWindows(const std::string& listing) {
    std::lock_guard lock(g_mutex);
    if (!g_platform.Load()) return;
    std::istringstream in(listing);
    std::string windowClass, layout;
    std::getline(in, windowClass);
    std::getline(in, layout);
    const bool mdi = layout == "mdi";
    if (mdi && !g_platform.isWindow(g_mdiFrame)) {
        g_mdiFrame = g_platform.create(windowClass.c_str(), "Emulator", 0, SessionWindowProc);
        g_mdiClient =
            g_mdiFrame != 0 ? g_platform.create("MDIClient", "", g_mdiFrame, SessionWindowProc) : 0;
        if (g_mdiFrame != 0) g_platform.show(g_mdiFrame, PLAT_SW_SHOW);
    }
    for (std::string line; std::getline(in, line);) {
        // A line is the letter, a separator and the title: "A Host 1" gives session A and "Host
        // 1". Anything under three characters has no title and is passed over.
        if (line.size() < 3) continue;
        Window& w = g_windows[line[0]];
        // A window still open keeps its current text, including a changed name; one that has been
        // closed is made again with the listed title.
        if (w.frame != 0 && g_platform.isWindow(w.frame)) continue;
        w.title = line.substr(2);
        if (mdi) {
            w.frame = g_mdiClient != 0 ? g_platform.create("TEZSIM_PS", w.title.c_str(),
                                                           g_mdiClient, SessionWindowProc)
                                       : 0;
            w.child = w.frame;
            w.top = g_mdiFrame;
        } else {
            // If the frame cannot be made, the entry stays with handle 0 and the next refresh
            // tries again.
            w.frame = g_platform.create(windowClass.c_str(), w.title.c_str(), 0, SessionWindowProc);
            w.child = w.frame != 0 ? g_platform.create("TEZSIM_PS", w.title.c_str(), w.frame,
                                                       SessionWindowProc)
                                   : 0;
            w.top = w.frame;
        }
        if (w.frame != 0) g_platform.show(w.frame, PLAT_SW_SHOW);
    }
}

void ApplyWindowRequest(Variant variant, uint32_t function, char* data, uint32_t size) {
    std::lock_guard lock(g_mutex);
    // Only RefreshSessionWindows loads the platform; before it has succeeded there is no window to
    // act on and `data` is left as it is.
    if (data == nullptr || size == 0 || g_platform.create == nullptr) return;
    auto it = g_windows.find(data[0]);
    if (it == g_windows.end() || !g_platform.isWindow(it->second.frame)) return;
    const Window& w = it->second;
    const bool pcm = variant == Variant::Pcm;
    // Option 1 sets the name that starts at the third byte and runs to a null or the end of the
    // buffer; another option restores the listed title. The test on `size` keeps `size - 2` from
    // wrapping below zero.
    if (function == HLLAPI_CHANGE_PS_WINDOW_NAME && size > 1) {
        std::string name =
            data[1] == 1 ? std::string(data + 2, strnlen(data + 2, size - 2)) : w.title;
        g_platform.setText(w.frame, name.c_str());
        if (w.child != w.frame) g_platform.setText(w.child, name.c_str());
        return;
    }
    if (function != HLLAPI_WINDOW_STATUS) return;
    const uint32_t modeAt = OptionOffset(variant),
                   statusAt = pcm ? HLLAPI_PCM_WS_STATUS : HLLAPI_NON_WS_STATUS;
    // An option byte outside the buffer reads as 0, which matches none of the modes below.
    const char mode = modeAt < size ? data[modeAt] : 0;
    if (mode == 1 && statusAt + 1 < size) {
        // The casts to uint8_t stop sign extension: bytes 0x88, 0x00 give 0x0088, where a signed
        // char would turn the first into 0xFF88.
        SetStatus(w, static_cast<uint16_t>(static_cast<uint8_t>(data[statusAt]) |
                                           static_cast<uint8_t>(data[statusAt + 1]) << 8));
    } else if (mode == 2) {
        Put16(data, size, statusAt, StatusOf(w));
        Put16(data, size, pcm ? HLLAPI_PCM_WS_WINDOW : HLLAPI_NON_WS_WINDOW,
              w.frame);  // the 16-bit handle some emulators give here
    } else if (mode == 3) {
        Put32(data, size, pcm ? HLLAPI_PCM_WS_WINDOW32 : HLLAPI_NON_WS_WINDOW32, w.frame);
    }
}

void ShowMessage(const std::string& text, const std::string& caption) {
    // Looks the box up by itself and without g_mutex, so a message can be shown before any session
    // window exists or when the other platform calls are incomplete.
    decltype(&PlatMessageBox) box = nullptr;
    if (void* lib = ::dlopen("libtezplatform.so", RTLD_NOW | RTLD_NOLOAD)) {
        box = reinterpret_cast<decltype(box)>(::dlsym(lib, "PlatMessageBox"));
        ::dlclose(lib);  // stays loaded: the application holds it
    }
    if (box != nullptr) box(text.c_str(), caption.c_str(), PLAT_MB_ICONSTOP);
    else std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void SetKeySink(KeySink sink) { g_keySink = sink; }

uint32_t SessionWindow(char letter) {
    std::lock_guard lock(g_mutex);
    if (g_platform.create == nullptr) return 0;
    auto it = g_windows.find(letter);
    // The handle is checked on each query, so a window that has been closed is answered as 0.
    return it != g_windows.end() && g_platform.isWindow(it->second.frame) ? it->second.frame : 0;
}

}  // namespace tezsim
