// The emulator's session window: its state through the emulator's window
// services, and finding it, in the way of each emulator kind (window
// services, the emulator's own window functions, or a search of the
// window list by class and title).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

// Window Status (104) records of the build: size, where the mode and the
// status word go, and where the two handle queries answer.
#if defined(TEZCOM_VARIANT_NON)
constexpr int kStatusRecord = HLLAPI_NON_WS_SIZE, kStatusWord = HLLAPI_NON_WS_STATUS;
constexpr int kHandleRecord = HLLAPI_NON_WS_WINDOW32_SIZE, kHandleAt = HLLAPI_NON_WS_WINDOW32;
constexpr int kShortHandleRecord = HLLAPI_NON_WS_SIZE, kShortHandleAt = HLLAPI_NON_WS_WINDOW;
#else
constexpr int kStatusRecord = HLLAPI_PCM_WS_SIZE, kStatusWord = HLLAPI_PCM_WS_STATUS;
constexpr int kHandleRecord = HLLAPI_PCM_WS_WINDOW32_SIZE, kHandleAt = HLLAPI_PCM_WS_WINDOW32;
constexpr int kShortHandleRecord = HLLAPI_PCM_WS_SIZE, kShortHandleAt = HLLAPI_PCM_WS_WINDOW;
#endif
constexpr int kStatusMode = kNotifyOption;  // the option byte after the short name
constexpr char kModeSet = HLLAPI_WS_SET, kModeQuery = HLLAPI_WS_QUERY;
constexpr char kModeHandle = HLLAPI_WS_QUERY_WINDOW32;
constexpr uint16_t kServicesLength = 4;
constexpr char kRenameSet = HLLAPI_CPWN_SET, kRenameReset = HLLAPI_CPWN_RESET;
constexpr uint16_t kRenameLength = HLLAPI_CPWN_SIZE;

uint32_t RecordLong(const char* record, int at) {
    return RecordWord(record, at) | static_cast<uint32_t>(RecordWord(record, at + 2)) << 16;
}

uint16_t ConnectServices(char name) {
    NameData data(name);
    return Request(HLLAPI_CONNECT_WINDOW_SERVICES, data.bytes, kServicesLength);
}

uint16_t DisconnectServices(char name) {
    NameData data(name);
    return Request(HLLAPI_DISCONNECT_WINDOW_SERVICES, data.bytes, kServicesLength);
}

// Kinds 1 and 5: the window handle from Window Status, 32 bits from the
// extended query (kind 1) or 16 bits from the plain one (kind 5).
uint32_t FindByWindowServices(char name, bool extended) {
    if (ConnectServices(name) != 0) return 0;
    char record[HLLAPI_PCM_WS_SIZE] = {name};  // room for the larger record
    const int size = extended ? kHandleRecord : kShortHandleRecord;
    record[kStatusMode] = extended ? kModeHandle : kModeQuery;
    const uint16_t rc = Request(HLLAPI_WINDOW_STATUS, record, static_cast<uint16_t>(size));
    uint32_t window = 0;
    if (rc == HLLAPI_RC_OK)
        window = extended ? WindowFromHandleWord(RecordLong(record, kHandleAt))
                          : WindowFromShortHandle(RecordWord(record, kShortHandleAt));
    DisconnectServices(name);
    return rc == HLLAPI_RC_OK ? window : 0;
}

// ---------------------------------------------------- the window search

// What the enumeration callbacks share.
struct SearchState {
    char pattern[80] = {};  // text a session window's title contains
    uint32_t child = 0;     // the session window found
    uint32_t top = 0;       // the top-level window it is in
};

// The last "MDIClient" window met by the class search, for TezFrameProc.
uint32_t g_mdiClient = 0;

bool TitleContains(uint32_t window, const char* pattern) {
    char title[80] = {};
    PlatGetWindowText(window, title, sizeof title);
    return std::strstr(title, pattern) != nullptr;
}

int ChkChildIrma(uint32_t child, void* context) {
    auto* state = static_cast<SearchState*>(context);
    if (!TitleContains(child, state->pattern)) return 1;
    state->child = child;
    return 0;
}

int ChkChild(uint32_t child, void* context) {
    char className[11] = {};
    PlatGetClassName(child, className, sizeof className);
    if (std::strcmp(className, "MDIClient") == 0) {
        g_mdiClient = child;
        return 1;
    }
    return ChkChildIrma(child, context);
}

int ChkWindow(uint32_t window, void* context) {
    auto* state = static_cast<SearchState*>(context);
    char className[31] = {};
    PlatGetClassName(window, className, sizeof className);
    if (g_driver.wndClass[0] == '\0') {
        if (const char* fallback = Kind().defaultWndClass) CopyBounded(g_driver.wndClass, fallback);
    }
    // Without a class (kinds 0 and 10 without WndClass) nothing matches.
    if (g_driver.wndClass[0] == '\0' || std::strcmp(className, g_driver.wndClass) != 0) return 1;
    PlatEnumChildWindows(window, ChkChild, state);
    if (state->child == 0) return 1;
    state->top = window;
    return 0;
}

// The other kinds: a top-level window of the class with a child whose
// title holds WndTitle, its first '?' replaced by the name in upper case.
uint32_t FindByClassAndTitle(char name, uint32_t* frame) {
    SearchState state;
    CopyBounded(state.pattern, g_driver.wndTitle);
    if (char* mark = std::strchr(state.pattern, '?'))
        *mark = static_cast<char>(std::toupper(static_cast<unsigned char>(name)));
    PlatEnumWindows(ChkWindow, &state);
    *frame = state.top;
    return state.child;
}

// Kind 2: the emulator names the session window "sessionx [X]"; the search
// goes from the first "MdiFrame" window on through the window list.
struct MdiSearch {
    SearchState state;
    bool started = false;
};

int ChkMdiFrame(uint32_t window, void* context) {
    auto* search = static_cast<MdiSearch*>(context);
    if (!search->started) {
        char className[31] = {};
        PlatGetClassName(window, className, sizeof className);
        if (std::strcmp(className, "MdiFrame") != 0) return 1;
        search->started = true;
    }
    if (PlatIsIconic(window)) PlatShowWindow(window, PLAT_SW_RESTORE);
    PlatEnumChildWindows(window, ChkChildIrma, &search->state);
    if (search->state.child == 0) return 1;
    search->state.top = window;
    return 0;
}

uint16_t RenameWindow(char name, char option, const char* text) {
    char record[kRenameLength] = {name, option};
    std::snprintf(record + HLLAPI_CPWN_NAME, sizeof record - HLLAPI_CPWN_NAME, "%s", text);
    return Request(HLLAPI_CHANGE_PS_WINDOW_NAME, record, kRenameLength);
}

uint32_t FindMdiChild(char name, uint32_t* frame) {
    MdiSearch search;
    std::snprintf(search.state.pattern, sizeof search.state.pattern, "session%c [%c]",
                  std::tolower(static_cast<unsigned char>(name)), name);
    *frame = 0;
    if (ConnectServices(name) != 0) return 0;
    bool failed = RenameWindow(name, kRenameSet, search.state.pattern) != 0;
    PlatEnumWindows(ChkMdiFrame, &search);
    *frame = search.state.top;
    failed = RenameWindow(name, kRenameReset, search.state.pattern) != 0 || failed;
    DisconnectServices(name);
    return failed ? 0 : search.state.child;
}

// Kind 3: the emulator's own window functions; the handle comes back in
// the length word.
uint32_t FindByWindowFunctions(char name, uint32_t* frame) {
    DummyData dummy;
    uint16_t rc = Request(HLLAPI_GET_SESSION_HWND, dummy.bytes, kIgnoredLength);
    if (rc != HLLAPI_RC_OK) {
        char open[16] = "SESSIONx";
        open[7] = name;
        Request(HLLAPI_KIND3_OPEN_SESSION_WINDOW, open, 1);
        rc = Request(HLLAPI_GET_SESSION_HWND, dummy.bytes, kIgnoredLength);
    }
    // The NON build's length word holds only the handle's low 16 bits.
    uint32_t window = 0;
    if (rc == HLLAPI_RC_OK)
        window = kVariantPcm ? WindowFromHandleWord(g_driver.vendorLength)
                             : WindowFromShortHandle(static_cast<uint16_t>(g_driver.vendorLength));
    *frame = window;
    return window;
}

// Kind 4: function 16 answers the handle as 32 bits at the return-code
// word (in the NON build the 16-bit word and the 16 bits after it); an
// answer that names no window is a failure.  Asked for the session window
// (1), then the main window (2), then once more 1.
uint32_t FindByHandleQuery(char name, uint32_t* frame) {
    uint32_t window = 0;
    for (const uint16_t which : std::initializer_list<uint16_t>{1, 2, 1}) {
        NameData data(name);
        uint16_t answer[2] = {which, 0};
        uint16_t length = 1;
        CallHllapi(HLLAPI_WINDOW_HANDLE, data.bytes, sizeof data.bytes, &length, answer);
        const uint32_t value = kVariantPcm ? g_driver.vendorReturnCode
                                           : answer[0] | static_cast<uint32_t>(answer[1]) << 16;
        window = PlatIsWindow(value) ? value : 0;
        if (window != 0) break;
    }
    *frame = window;
    return window;
}

}  // namespace

uint32_t LastMdiClient() { return g_mdiClient; }

// The window whose handle has these low 16 bits (0 too: the first window
// a process makes is 0x10000), searched among the top-level windows and
// their descendants; 0 when none has.
uint32_t WindowWithLowBits(uint16_t low) {
    struct Match {
        uint32_t low, window = 0;
        static int Check(uint32_t window, void* context) {
            auto* m = static_cast<Match*>(context);
            if ((window & 0xFFFF) != m->low) return 1;
            m->window = window;
            return 0;
        }
        // A top-level window or one of its descendants.
        static int CheckTree(uint32_t window, void* context) {
            if (Check(window, context) == 0) return 0;
            PlatEnumChildWindows(window, Check, context);
            return static_cast<Match*>(context)->window == 0 ? 1 : 0;
        }
    } match{low};
    PlatEnumWindows(Match::CheckTree, &match);
    return match.window;
}

uint32_t WindowFromHandleWord(uint32_t word) {
    if (word == 0) return 0;
    if (PlatIsWindow(word)) return word;
    if (word > 0xFFFF) return 0;
    return WindowWithLowBits(static_cast<uint16_t>(word));
}

uint32_t WindowFromShortHandle(uint16_t word) {
    if (word != 0 && PlatIsWindow(word)) return word;
    return WindowWithLowBits(word);
}

}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_EmulatorState(char name, uint16_t mode, uint16_t* state) {
    if (state == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    if (ConnectServices(name) != 0) return TEZ_ERR_WINDOW_SERVICES;
    char record[HLLAPI_PCM_WS_SIZE] = {name};  // room for the larger record
    record[kStatusMode] = mode == kModeSet ? kModeSet : kModeQuery;
    if (mode == kModeSet) {
        record[kStatusWord] = static_cast<char>(*state & 0xFF);
        record[kStatusWord + 1] = static_cast<char>(*state >> 8);
    }
    if (Request(HLLAPI_WINDOW_STATUS, record, kStatusRecord) != 0) return TEZ_ERR_WINDOW_SERVICES;
    if (mode != kModeSet) *state = RecordWord(record, kStatusWord);
    if (DisconnectServices(name) != 0) return TEZ_ERR_WINDOW_SERVICES;
    return TEZ_OK;
}

extern "C" TEZAPI uint32_t COMM_FindEmulatorWindow(char name, uint32_t* frame) {
    uint32_t top = 0;
    uint32_t window = 0;
    switch (Kind().windowSearch) {
    case WindowSearch::WindowServices: window = top = FindByWindowServices(name, true); break;
    case WindowSearch::WindowServicesShort: window = top = FindByWindowServices(name, false); break;
    case WindowSearch::Renamed: window = FindMdiChild(name, &top); break;
    case WindowSearch::Kind3Functions: window = FindByWindowFunctions(name, &top); break;
    case WindowSearch::HandleQuery: window = FindByHandleQuery(name, &top); break;
    case WindowSearch::None: break;
    case WindowSearch::ByTitle: window = FindByClassAndTitle(name, &top); break;
    }
    if (frame != nullptr) *frame = top;
    return window;
}
