// Emulator control and utilities: handing a session to the user in the
// emulator's own window (emulation) and ending it, the emulator window's
// handle and state, the HLLAPI pass-through, the last failure's details,
// one message of the queue and the versions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "state.h"
#include "tez/platform.h"

namespace tez {
namespace {

// A hand-over in progress: TEZ_Emulation waits in the driver, which reads
// the record until it returns.  A deallocation meanwhile (from a window
// procedure) marks the record released and leaves freeing it to
// TEZ_Emulation.  Hand-overs nest (a window procedure may start another,
// of the same session too once the first was ended), so they form a stack.
struct HandOver {
    SessionRecord* record;
    bool released;
};
std::vector<HandOver> g_handOvers;

bool InHandOver(const SessionRecord* record) {
    return std::any_of(g_handOvers.begin(), g_handOvers.end(),
                       [record](const HandOver& h) { return h.record == record; });
}

void SetStatus(int16_t handle, SessionRecord* record, uint8_t status) {
    record->Status = status;
    SharedEntry(handle).Status = status;
}

// Runs the driver's hand-over; true when the record was released meanwhile
// (it is freed then and must not be touched again).
bool HandOverToUser(SessionRecord* record, int16_t& result) {
    g_handOvers.push_back({record, false});
    result = COMM_ActivateEmulator(record);
    // Calls nested in this one have returned: its entry is the last.
    const bool released = g_handOvers.back().released;
    g_handOvers.pop_back();
    if (released && !InHandOver(record)) FreeRecord(record);
    return released;
}

// The failure words of a shared entry or a record (the same names in both).
template <class Record>
void CopyError(const Record& from, ErrorInfo& info) {
    info.ErrRoutine = from.ErrRoutine;
    info.ErrFunction = from.ErrFunction;
    info.ErrCode = from.ErrCode;
}

constexpr int16_t kLibraryMajor = 5, kLibraryMinor = 0;
constexpr char kLibraryDate[] = "20-SEP-1996";
constexpr char kUnknownDate[] = "UNKNOWN     ";

}  // namespace

bool KeepForHandOver(SessionRecord* record) {
    bool kept = false;
    for (HandOver& h : g_handOvers) {
        if (h.record != record) continue;
        h.released = true;
        kept = true;
    }
    return kept;
}

int16_t EndEmulationForDeallocation(int16_t handle) { return TEZ_EndEmulation(handle, 0); }

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_Emulation(int16_t handle, uint16_t flags) {
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_Emulation);
        r != 0)
        return r;
    if (record->Status == Emulating) return TEZ_ERR_EMULATION_STATE;
    const bool keys = (flags & TEZ_EMULATION_ATTENTION_KEY) != 0;
    SetStatus(handle, record, Emulating);
    record->EmulationKey = 0;
    record->EmulationOptions = keys ? TEZ_EMULATION_OPTIONS_KEYS : 0;

    int16_t r = 0;
    if (HandOverToUser(record, r) || record->Status != Emulating) return TEZ_EMULATION_ENDED;
    SetStatus(handle, record, Ready);
    if (!keys || r < 0) return r;
    const int16_t key = record->EmulationKey;
    if (key != 0) {
        // The key goes to the host as the application would send it, and
        // the host's answer is waited for.
        const int16_t sent = TEZ_PsSendKey(handle, static_cast<uint16_t>(key), TEZ_KEY_WAIT);
        if (sent < 0) return sent;
    }
    return key;
}

extern "C" TEZAPI int16_t TEZ_EndEmulation(int16_t handle, uint16_t /*flags*/) {
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_EndEmulation);
        r != 0)
        return r;
    if (record->Status != Emulating) return TEZ_ERR_EMULATION_STATE;
    record->EmulatorWindow = 0;
    TEZ_Yield();
    SetStatus(handle, record, Ready);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_GetEmulatorHandle(int16_t handle, uint32_t* windowOut) {
    if (windowOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    SessionRecord* record = nullptr;
    if (const int16_t r = GetandVerify_Session(handle, &record, TEZ_GATE_NOT_RESERVED,
                                               TEZFN_TEZ_GetEmulatorHandle);
        r != 0)
        return r;
    uint32_t frame = 0;
    *windowOut = COMM_FindEmulatorWindow(record->ShortName, &frame);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_EmulatorState(int16_t handle, uint16_t* stateWord, uint16_t mode) {
    if (stateWord == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    SessionRecord* record = nullptr;
    if (const int16_t r =
            GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_SessionQuery);
        r != 0)
        return r;
    return COMM_EmulatorState(record->ShortName, mode == 1 ? 1 : 2, stateWord);
}

extern "C" TEZAPI int16_t TEZ_HLLAPI(int16_t handle, uint16_t function, char* data,
                                     uint16_t* lengthWord) {
    if (data == nullptr || lengthWord == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    SessionRecord* record = nullptr;
    if (handle != 0) {
        if (const int16_t r =
                GetandVerify_Session(handle, &record, TEZ_GATE_PLAIN, TEZFN_TEZ_HLLAPI);
            r != 0)
            return r;
    } else if (g_lib.libraryOpen == 0) {
        return TEZ_ERR_NOT_OPEN;  // no emulator is bound yet
    }
    // Room for an emulator that answers 32 bits at the return-code word
    // (the window handle query of some emulators).
    uint16_t returnCode[2] = {0, 0};
    COMM_xhllapi(record, function, data, lengthWord, returnCode);
    return static_cast<int16_t>(returnCode[0]);
}

extern "C" TEZAPI int16_t TEZ_ExtendedError(int16_t handle, ErrorInfo* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    if (g_lib.shared == nullptr || handle < 0 || handle > SessionCountBounded())
        return TEZ_ERR_BAD_HANDLE;
    if (handle == 0) {
        CopyError(g_lib.shared->Entries[0], *info);
        return TEZ_OK;
    }
    const SessionRecord* record = OwnRecord(handle);
    if (record == nullptr) return TEZ_ERR_NOT_ALLOCATED;
    CopyError(*record, *info);
    return TEZ_OK;
}

extern "C" TEZAPI int32_t TEZ_Yield(void) {
    PlatMsg msg{};
    if (!PlatPeekMessage(&msg, 0, 0, 0, PLAT_PM_REMOVE)) return 0;
    PlatTranslateMessage(&msg);
    return static_cast<int32_t>(PlatDispatchMessage(&msg));
}

extern "C" TEZAPI int16_t TEZ_Version(VersionInfo* info) {
    if (info == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    info->LibraryMajor = kLibraryMajor;
    info->LibraryMinor = kLibraryMinor;
    std::memcpy(info->LibraryDate, kLibraryDate, sizeof kLibraryDate);
    info->Driver.Major = 0;
    info->Driver.Minor = 0;
    info->Driver.EmulatorKind = 0;
    std::memcpy(info->Driver.Date, kUnknownDate, sizeof kUnknownDate);
    return COMM_GetVerType(&info->Driver) == 0 ? 0 : 1;
}
