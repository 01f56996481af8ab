// Driver start-up: binds the vendor's HLLAPI library, resets the emulator,
// sets the session parameters and, for the first process on the machine,
// lists the host sessions into the shared table.  Also the shutdown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

struct WinHllapiData {  // the published WHLLAPIDATA record
    uint16_t wVersion;
    char szDescription[128];
};
using StartupFn = int (*)(uint16_t versionRequired, WinHllapiData* data);

// Reads a driver value into a 128-byte buffer; the default when absent.
void ReadValue(const char* name, const char* defaultValue, char (&out)[128]) {
    Get_Registry(TEZ_DRIVER_KEY, TEZ_DRIVER_SUBKEY, name, out, defaultValue);
    out[127] = '\0';
}

// A decimal number from the start of a text; text without leading digits is 0.
unsigned long Decimal(const char* text) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return (*text >= '0' && *text <= '9') || *text == '-' || *text == '+' ? v : 0;
}

void Box(const char* text) { MsgBox(text, kInitCaption, 0); }

template <class... Args>
void Boxf(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    Box(text);
}

void AppendParm(const char* word) {
    char joined[128];
    std::snprintf(joined, sizeof joined, "%s%s", g_driver.sessionParms, word);
    CopyBounded(g_driver.sessionParms, joined);
}

// Session-parameter words and OIA table by emulator kind and host type.
void ChooseKindSettings() {
    AppendParm(Kind().sessionWords);
    g_driver.oiaTable = g_driver.is5250 ? Kind().oiaTable5250 : Kind().oiaTable;
}

int16_t StartupFailure(SharedSessionTable* shared, int function, uint16_t code) {
    return HllapiFailure(shared->Entries[0], TEZ_ROUTINE_INIT, function, code);
}

// Binds the vendor library and its entry point (steps 4 to 6).
int16_t BindVendor(char (&dll)[128], char (&func)[128]) {
    ReadValue("CommVDll", "pcshll32.dll", dll);
    if (strcasecmp(dll, "MISSING") == 0) {
        Box("Api entry point missing from registry.\r\nProduct was not installed properly or "
            "registry entry CommVDll was changed.");
        if constexpr (kVariantPcm)
            PlatMessageBox("Error getting vendor's dll name from registry.", dll, 0);
        return TEZ_ERR_HLLAPI;
    }
    void* library = PlatLibLoad(dll);
    if (library == nullptr) {
        Boxf("Error loading vendor's dll file: %s. Check that it is in your path.", dll);
        return TEZ_ERR_VENDOR_DLL;
    }
    ReadValue("CommVFunc", strcasecmp(dll, "whllapi.dll") == 0 ? "WinHLLAPI" : "hllapi", func);
    g_driver.entry = reinterpret_cast<HllapiEntry>(PlatLibSymbol(library, func));
    if (g_driver.entry == nullptr) {
        PlatLibFree(library);
        Boxf(
            "Error getting addressability to API entry point: %s.\r\nCheck your registry for "
            "CommVFunc or be sure that dll file:%s is correct",
            func, dll);
        return TEZ_ERR_VENDOR_ENTRY;
    }
    if (strcasecmp(func, "WinHLLAPI") == 0) {
        auto startup = reinterpret_cast<StartupFn>(PlatLibSymbol(library, "WinHLLAPIStartup"));
        if (startup != nullptr) {
            WinHllapiData data{};
            startup(HLLAPI_WINHLLAPI_VERSION, &data);
            g_driver.cleanup = reinterpret_cast<DriverState::CleanupFn>(
                PlatLibSymbol(library, "WinHLLAPICleanup"));
        } else {
            Boxf(
                "Error getting addressability to API entry point:WinHLLAPIStartup.\r\nBe sure "
                "that dll file:%s is correct.",
                dll);
        }
    }
    return TEZ_OK;
}

// Reads the window settings and the wait word (step 7).
void ReadWindowSettings() {
    char value[128];
    ReadValue("WndClass", "", value);
    CopyBounded(g_driver.wndClass, value);
    ReadValue("WndTitle", "SESSION?", value);
    CopyBounded(g_driver.wndTitle, value);
    ReadValue("TezReturn", "&Tez Return", value);
    CopyBounded(g_driver.tezReturn, value);
    ReadValue("Wait", "NWAIT", value);
    char wait[36];
    CopyBounded(wait, value);
    AppendParm(wait);
}

// A key timing in milliseconds: the default when absent or not a number,
// at most kKeyTimingLimitMs.
uint32_t ReadKeyTiming(const char* name, uint32_t defaultMs) {
    char value[128];
    ReadValue(name, "", value);
    if (value[0] < '0' || value[0] > '9') return defaultMs;
    return static_cast<uint32_t>(std::min<unsigned long>(Decimal(value), kKeyTimingLimitMs));
}

// The pacing of attention keys: the wait after the keyboard was seen free
// again, and how long an attention key is watched for the keyboard to lock.
void ReadKeyTimings() {
    g_driver.keyPacingMs = ReadKeyTiming("KeyPacing", kKeyPacingMs);
    g_driver.keyWatchMs = ReadKeyTiming("KeyWatch", kKeyWatchMs);
}

// Fills the next shared entry from one Query Sessions entry (step 14).
int16_t ListSession(SharedSessionTable* shared, const char* qs) {
    SharedTableHeader& header = shared->Header;
    if (header.SessionCount >= header.MaxSessions || header.SessionCount >= TEZ_MAX_SESSIONS)
        return TEZ_ERR_TABLE_FULL;
    char status[kQssSize] = {qs[0]};
    uint16_t length = kQssSize, rc = 0;
    CallHllapi(HLLAPI_QUERY_SESSION_STATUS, status, &length, &rc);
    if (rc != HLLAPI_RC_OK) {
        Boxf(
            "Error in Query Sessions Status: %d.\r\nBe sure that you emulator is running at "
            "least 1 session.",
            rc);
        return StartupFailure(shared, HLLAPI_QUERY_SESSION_STATUS, rc);
    }
    FillSessionEntry(shared->Entries[header.SessionCount], qs, status);
    ++header.SessionCount;
    return TEZ_OK;
}

// Takes back the entries a failed listing made from entry `from` on, so
// that a retry lists each session once; entry 1 keeps the failure's
// extended error.
void ForgetListed(SharedSessionTable* shared, int from) {
    SharedSessionEntry& first = shared->Entries[0];
    const int16_t routine = first.ErrRoutine, function = first.ErrFunction, code = first.ErrCode;
    for (int i = from; i < shared->Header.SessionCount && i < TEZ_MAX_SESSIONS; ++i)
        shared->Entries[i] = SharedSessionEntry{};
    shared->Header.SessionCount = static_cast<uint16_t>(from);
    StoreError(first, routine, function, code);
}

// Lists the emulator's host sessions into the shared table (steps 13, 14).
// A table that fills up keeps what fitted, as the listing is documented to.
int16_t ListSessions(SharedSessionTable* shared) {
    const int from = shared->Header.SessionCount;
    SessionList list;
    const uint16_t rc = QuerySessionList(list);
    if (rc > HLLAPI_RC_PARAMETER_ERROR) {
        Boxf(
            "Error in Query Sessions: %d.\r\nBe sure that your emulator is running at least 1 "
            "session.",
            rc);
        return StartupFailure(shared, HLLAPI_QUERY_SESSIONS, rc);
    }
    if (list.count == 0)
        Box("Warning! No Sessions Active. Be sure that your emulator is running at least 1 "
            "session.");
    for (int i = 0; i < list.count; ++i) {
        const char* qs = list.Entry(i);
        // A session the driver cannot see does not fit the table either.
        if (qs == nullptr) return TEZ_ERR_TABLE_FULL;
        if (qs[kQsType] != 'H') continue;
        if (int16_t r = ListSession(shared, qs); r != TEZ_OK) {
            if (r != TEZ_ERR_TABLE_FULL) ForgetListed(shared, from);
            return r;
        }
    }
    return TEZ_OK;
}

}  // namespace
}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_Init(SharedSessionTable* shared, SessionTable* sessions) {
    if (shared == nullptr || sessions == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    CopyBounded(g_driver.sessionParms, "ATTRB ");
    char value[128];
    ReadValue("CommV", "1", value);
    g_driver.kind = static_cast<uint16_t>(Decimal(value));
    if (g_driver.kind >= kKindCount) {
        Boxf("Sorry, but Vendor %d is not supported", static_cast<int>(g_driver.kind));
        return TEZ_ERR_HLLAPI;
    }
    char reset[128];
    ReadValue("Reset", "0", reset);
    ReadValue("EmType", "3270", value);
    g_driver.is5250 = std::strcmp(value, "5250") == 0;
    if (Decimal(reset) == 0) AppendParm("NORESET ");
    ChooseKindSettings();

    char dll[128], func[128];
    if (int16_t r = BindVendor(dll, func); r != TEZ_OK) return r;
    ReadWindowSettings();
    ReadKeyTimings();
    g_driver.sessions = sessions;

    DummyData dummy;
    uint16_t length = 0, rc = 0;
    CallHllapi(HLLAPI_RESET_SYSTEM, dummy.bytes, &length, &rc);
    if (rc != HLLAPI_RC_OK) {
        Boxf("Error in reset system: %d.\r\nBe sure that you emulator is running.", rc);
        return StartupFailure(shared, HLLAPI_RESET_SYSTEM, rc);
    }
    length = static_cast<uint16_t>(std::strlen(g_driver.sessionParms));
    rc = 0;
    CallHllapi(HLLAPI_SET_SESSION_PARAMETERS, g_driver.sessionParms, &length, &rc);
    if (rc > HLLAPI_RC_PARAMETER_ERROR)
        return StartupFailure(shared, HLLAPI_SET_SESSION_PARAMETERS, rc);

    if (shared->Header.Initialized != 0) return TEZ_OK;
    return ListSessions(shared);
}

extern "C" TEZAPI int16_t COMM_CloseTEZComm(SessionRecord* scratch) {
    if (scratch == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    char empty[] = "";
    uint16_t length = 0, rc = 0;
    CallHllapi(HLLAPI_RESET_SYSTEM, empty, &length, &rc);
    if (rc != HLLAPI_RC_OK)
        return HllapiFailure(*scratch, TEZ_ROUTINE_CLOSE_TEZCOMM, HLLAPI_RESET_SYSTEM, rc);
    if (g_driver.cleanup != nullptr) g_driver.cleanup();
    return TEZ_OK;
}
