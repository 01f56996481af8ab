// Internal state and helpers of the emulator link driver, shared by its
// source files.  One set per process.
#pragma once
#include <cstdint>
#include <cstring>

#include "tez/tez.h"
#include "internal/tez_driver.h"
#include "tez/platform.h"
#include "trace.h"
#include "variant.h"

namespace tezcom {

inline constexpr const char* kInitCaption = "TEZ Communication Initialization";

// Defaults of the pacing window after the host was seen free again and of
// the time the driver watches an attention key for the host to take it
// (the settings are g_driver.keyPacingMs and keyWatchMs); a setting is at
// most kKeyTimingLimitMs.
inline constexpr uint32_t kKeyPacingMs = 165;
inline constexpr uint32_t kKeyWatchMs = 500;
inline constexpr uint32_t kKeyTimingLimitMs = 60000;

struct DriverState {
    uint16_t kind = 0;    // emulator kind, "CommV"
    bool is5250 = false;  // "EmType" is exactly "5250"
    int oiaTable = 0;     // OIA decoding table chosen by kind and host type
    HllapiEntry entry = nullptr;
    using CleanupFn = int (*)();
    CleanupFn cleanup = nullptr;  // WinHLLAPICleanup, when the library has one
    char sessionParms[56] = {};   // at most 55 characters
    char wndClass[32] = {};
    char wndTitle[64] = {};
    char tezReturn[64] = {};
    // Key pacing ("KeyPacing") and the watch after an attention key
    // ("KeyWatch"), in milliseconds.
    uint32_t keyPacingMs = kKeyPacingMs;
    uint32_t keyWatchMs = kKeyWatchMs;
    SessionTable* sessions = nullptr;  // the caller's per-process table
    // The whole length and return-code words of the last vendor call (32
    // bits in the PCM build, the 16-bit word zero-extended in the NON
    // build): some emulators answer a window handle there.
    uint32_t vendorLength = 0;
    uint32_t vendorReturnCode = 0;
};

// The length word of a request that ignores it.  Every request gets a word
// of its own, so no request's returned length reaches the next one.
inline constexpr uint16_t kIgnoredLength = 0;

extern DriverState g_driver;

// The OIA decoding tables (selected at start-up).
enum OiaTable { kOiaDefault = 0, kOiaA, kOiaA5250, kOiaB, kOiaC, kOiaD };

// How COMM_FindEmulatorWindow finds a session's window.
enum class WindowSearch {
    ByTitle,              // top-level windows of a class, a child matching "WndTitle"
    WindowServices,       // Connect Window Services, Window Status (the 32-bit handle query)
    WindowServicesShort,  // the same with the plain query, a 16-bit handle
    Renamed,              // rename the window (Change PS Window Name), look under "MdiFrame"
    Kind3Functions,       // the emulator's own window functions 1002 and 1000
    HandleQuery,          // the emulator's window handle query (16)
    None                  // the emulator has no window to find
};

// What the driver does differently for one emulator kind ("CommV").
struct EmulatorKind {
    const char* sessionWords;  // session-parameter words added at start-up
    OiaTable oiaTable;         // the OIA decoding table
    OiaTable oiaTable5250;     // the same for a 5250 host ("EmType" "5250")
    bool copyAsString;         // copies the screen with Copy Presentation Space to String
    bool keyboardByWait;       // the keyboard state comes from Wait, not from Copy OIA
    WindowSearch windowSearch;
    const char* defaultWndClass;  // main-window class when "WndClass" is empty; null: none
};
inline constexpr uint16_t kKindCount = 13;  // kinds 0 to 12; larger ones are refused
// The traits of the configured kind (kind 0 before start-up).
const EmulatorKind& Kind();

// The plain vendor call in the build's parameter width; inline, as every
// request passes here.
inline void CallVendor(uint16_t function, char* data, uint16_t* length, uint16_t* returnCode) {
#if defined(TEZCOM_VARIANT_NON)
    HllapiWord f = function;
    g_driver.entry(&f, data, length, returnCode);
    g_driver.vendorLength = *length;
    g_driver.vendorReturnCode = *returnCode;
#else
    HllapiWord f = function, len = *length, rc = *returnCode;
    g_driver.entry(&f, data, &len, &rc);
    *length = static_cast<uint16_t>(len);
    *returnCode = static_cast<uint16_t>(rc);
    g_driver.vendorLength = len;
    g_driver.vendorReturnCode = rc;
#endif
}

// A request while tracing: the call record, the vendor call, the return
// record.
void CallHllapiTraced(uint16_t function, char* data, size_t dataSize, uint16_t* length,
                      uint16_t* returnCode);
// The one gateway for every HLLAPI request.
// dataSize is the number of bytes the data buffer holds: the trace never
// logs more of it, whatever the filter's data lengths say.
inline void CallHllapi(uint16_t function, char* data, size_t dataSize, uint16_t* length,
                       uint16_t* returnCode) {
    if (TraceInUse()) [[unlikely]] {
        // Words of its own, so that the caller's words need no memory
        // on the untraced path.
        uint16_t len = *length, rc = *returnCode;
        CallHllapiTraced(function, data, dataSize, &len, &rc);
        *length = len;
        *returnCode = rc;
    } else {
        CallVendor(function, data, length, returnCode);
    }
}
template <size_t N>
void CallHllapi(uint16_t function, char (&data)[N], uint16_t* length, uint16_t* returnCode) {
    CallHllapi(function, data, N, length, returnCode);
}
// One request with a length word of its own; the HLLAPI return code.
template <size_t N>
uint16_t Request(uint16_t function, char (&data)[N], uint16_t length, uint16_t rc = 0) {
    CallHllapi(function, data, N, &length, &rc);
    return rc;
}
// Shows "TEZ ERROR - 101" with the failure's numbers.
void ReportHllapiError(int routine, int function, int returnCode);

// Stores the extended error triple of a failure in a shared entry or a
// session record (both have the three words under the same names).
template <class Record>
void StoreError(Record& record, int routine, int function, int code) {
    record.ErrRoutine = static_cast<int16_t>(routine);
    record.ErrFunction = static_cast<int16_t>(function);
    record.ErrCode = static_cast<int16_t>(code);
}

// Copies text into a fixed buffer, cut to fit, always terminated.
template <size_t N>
void CopyBounded(char (&dst)[N], const char* src) {
    size_t n = std::strlen(src);
    if (n > N - 1) n = N - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// ---------------------------------------------------------------------
// Session and screen helpers (session.cpp, oia.cpp, keys.cpp, pump.cpp).

// HLLAPI answers that mean "done, but the host is busy or input is
// inhibited" where the driver treats them as success.
inline bool IsBusyAnswer(uint16_t rc) { return rc == HLLAPI_RC_BUSY || rc == HLLAPI_RC_INHIBITED; }
inline bool IsDoneAnswer(uint16_t rc) { return rc == HLLAPI_RC_OK || IsBusyAnswer(rc); }

// The one failure path for an HLLAPI failure: stores the extended error in
// the record (a session record or a shared entry), shows the "TEZ ERROR -
// 101" box and answers TEZ_ERR_HLLAPI.
template <class Record>
int16_t HllapiFailure(Record& record, int routine, int function, uint16_t code) {
    StoreError(record, routine, function, code);
    ReportHllapiError(routine, function, code);
    return TEZ_ERR_HLLAPI;
}

// A little-endian 16-bit word of an HLLAPI record.
inline uint16_t RecordWord(const char* record, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(record[at]) |
                                 (static_cast<uint8_t>(record[at + 1]) << 8));
}

// A Query Sessions answer.  The length word asks for the 26 entries the
// table holds; the buffer has room for more, so that an emulator listing
// more sessions than it was asked for does not write past it.
struct SessionList {
    static constexpr int kAsked = TEZ_MAX_SESSIONS;
    static constexpr int kRoom = 64;
    char bytes[kRoom * kQsEntrySize] = {};
    uint16_t count = 0;  // sessions the emulator reported

    // Entry i of the count, or null for a session the emulator reported but
    // did not deliver (beyond the room, or left empty beyond the 26 asked).
    const char* Entry(int i) const {
        const char* entry = bytes + i * kQsEntrySize;
        return i >= kRoom || (i >= kAsked && entry[0] == '\0') ? nullptr : entry;
    }
};
// Query Sessions into a list; the HLLAPI return code.
uint16_t QuerySessionList(SessionList& list);

// Fills a shared entry for a listed host session from its Query Sessions
// entry and its Query Session Status data (the build's layouts).
void FillSessionEntry(SharedSessionEntry& entry, const char* qs, const char* status);

// A free answer after a busy one opens the pacing window.
void NoteHostFree(SessionRecord& record);

// Data of a request that names a session: the short name, zero-padded to
// the largest record that such a request reads.
struct NameData {
    char bytes[16] = {};
    explicit NameData(char shortName) { bytes[0] = shortName; }
};

// A writable copy of the text passed where the data is ignored.
struct DummyData {
    char bytes[13] = {'D', 'u', 'm', 'm', 'y', ' ', 'S', 't', 'r', 'i', 'n', 'g', '\0'};
};

// Copy OIA into a 104-byte image (the enhanced record, the larger one);
// the HLLAPI return code.
inline constexpr int kOiaSize = HLLAPI_PCM_OIA_SIZE;
uint16_t CopyOia(uint8_t (&oia)[kOiaSize]);
// Wait (4): keyboard state; sets HostBusy or opens the pacing window.
bool KeyboardLocked(SessionRecord& record);

// Translates and dispatches a message taken from the queue.
void DispatchTaken(const PlatMsg& msg);
// The message pump of the driver's waits: one pending message of the
// calling thread, translated and dispatched; false when there was none.
// Inline: every status query looks, and the queue is most often empty.
inline bool PumpOneMessage() {
    PlatMsg msg;  // filled when a message is taken
    if (!PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE)) return false;
    DispatchTaken(msg);
    return true;
}
// A pause between two polls: one message, or a short wait for one.
void PumpBetweenPolls();
// Dispatches messages until the tick count reaches `deadline`.
void PumpUntil(uint32_t deadline);
// True once the wrapping tick count has reached `deadline`.
inline bool TickReached(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

// ---------------------------------------------------------------------
// Keys and emulator windows (keys.cpp, window.cpp, emulation.cpp).

// The first key-table index whose keystrokes equal text, or -1.
int KeyTableIndex(const char* text, size_t length);

// The window a handle word names: the handle itself when it is a window,
// else, for a handle cut to its low 16 bits, the window with those low
// bits (as the original platform takes such a handle); 0 when none.
uint32_t WindowFromHandleWord(uint32_t word);
// The window an answer of only 16 bits names: the window with those low
// bits, where 0 is a value like any other (the answer's return code tells
// a failure); 0 when no window has them.
uint32_t WindowFromShortHandle(uint16_t word);
// The last "MDIClient" child window the window search met, or 0.
uint32_t LastMdiClient();

}  // namespace tezcom
