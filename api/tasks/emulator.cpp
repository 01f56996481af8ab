// Emulator control and utilities: handing a session to the user in the
// emulator's own window (emulation) and ending it, the emulator window's
// handle and state, the HLLAPI pass-through, the last failure's details,
// one message of the queue and the versions.
#include <cstring>

#include "tasks.h"
#include "tez/tez.h"

namespace tez {
namespace {

void SetStatus(int16_t handle, SessionRecord* record, uint8_t status) {
    record->Status = status;
    SharedEntry(handle).Status = status;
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

int16_t EndEmulationForDeallocation(int16_t handle) { return TEZ_EndEmulation(handle, 0); }

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_Emulation(int16_t handle, uint16_t flags) {
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_Emulation);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    if (record->Status == Emulating) return TEZ_ERR_EMULATION_STATE;
    const bool keys = (flags & TEZ_EMULATION_ATTENTION_KEY) != 0;
    SetStatus(handle, record, Emulating);
    record->EmulationKey = 0;
    record->EmulationOptions = keys ? TEZ_EMULATION_OPTIONS_KEYS : 0;

    int16_t r = 0;
    if (HandOverToUser(record, &r) || record->Status != Emulating) return TEZ_EMULATION_ENDED;
    SetStatus(handle, record, Ready);
    if (!keys || r < 0) return r;
    const int16_t key = record->EmulationKey;
    if (key != 0) {
        // The key goes to the host as the application would send it, and
        // the host's answer is waited for.
        const int16_t sent = SendKey(handle, static_cast<uint16_t>(key), TEZ_KEY_WAIT);
        if (sent < 0) return sent;
    }
    return key;
}

extern "C" TEZAPI int16_t TEZ_EndEmulation(int16_t handle, uint16_t /*flags*/) {
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_EndEmulation);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    if (record->Status != Emulating) return TEZ_ERR_EMULATION_STATE;
    record->EmulatorWindow = 0;
    TEZ_Yield();
    SetStatus(handle, record, Ready);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_GetEmulatorHandle(int16_t handle, uint32_t* windowOut) {
    if (windowOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_GetEmulatorHandle);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    uint32_t frame = 0;
    *windowOut = COMM_FindEmulatorWindow(record->ShortName, &frame);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_EmulatorState(int16_t handle, uint16_t* stateWord, uint16_t mode) {
    if (stateWord == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_SessionQuery);
    if (gate.Result() != 0) return gate.Result();
    return COMM_EmulatorState(gate.Record()->ShortName, mode == 1 ? 1 : 2, stateWord);
}

extern "C" TEZAPI int16_t TEZ_HLLAPI(int16_t handle, uint16_t function, char* data,
                                     uint16_t* lengthWord) {
    if (data == nullptr || lengthWord == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const TaskCall call;
    SessionRecord* record = nullptr;
    if (handle != 0) {
        const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_HLLAPI);
        if (gate.Result() != 0) return gate.Result();
        record = gate.Record();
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
    const TaskCall call;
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

extern "C" TEZAPI int32_t TEZ_Yield(void) { return PumpMessage(); }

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
