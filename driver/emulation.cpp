// Handing a session to the user: the emulator's session window is brought
// up, the user types in it, and control comes back when the application
// clears EmulatorWindow (TEZ_EndEmulation from one of its window
// procedures, which run while the driver waits) or, with keystroke
// interception, when the user presses a key.  Also the window procedures
// the driver exports for an emulator window and its frame.
#include <cstring>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

constexpr uint32_t kHandOverToken = 0x7777;
constexpr uint32_t kReturnCommand = 27655;
constexpr uint32_t kTezReturnCommand = 27654;
constexpr uint16_t kBringUpStatus = 0x1080;  // restore and activate
constexpr uint16_t kStateSet = 1, kStateQuery = 2;

// Keystroke intercept records: the option byte follows the short name as
// in host notification; Get Key answers the key type there and the key
// text after it, zero-ended within 6 characters.
constexpr int kOptionAt = kNotifyOption;
constexpr int kKeyTextMax = HLLAPI_GET_KEY_TEXT_MAX;
constexpr uint16_t kInterceptLength = 256;
constexpr uint16_t kGetKeyLength = kVariantPcm ? HLLAPI_PCM_GET_KEY_SIZE : HLLAPI_NON_GET_KEY_SIZE;
// Start Keystroke Intercept answers "busy" when an intercept is pending.
constexpr uint16_t kInterceptPending = HLLAPI_RC_BUSY;
constexpr uint32_t kIdleWaitMs = 50;  // longest wait for a message
constexpr uint32_t kKeyPollMs = 20;   // pause between two asks for a key

uint16_t Intercept(uint16_t function, char name, char option) {
    NameData data(name);
    data.bytes[kOptionAt] = option;
    return Request(function, data.bytes, kInterceptLength);
}

uint16_t StartIntercept(const SessionRecord& record) {
    const char option = (record.EmulationOptions & TEZ_EMULATION_ATTENTION_ONLY) ? 'D' : 'L';
    return Intercept(HLLAPI_START_KEYSTROKE_INTERCEPT, record.ShortName, option);
}

void StopIntercept(const SessionRecord& record) {
    Intercept(HLLAPI_STOP_KEYSTROKE_INTERCEPT, record.ShortName, '\0');
}

// Dispatches the next message, waiting at most `ms` for one.
void WaitAndDispatch(uint32_t ms = kIdleWaitMs) {
    if (!PumpOneMessage()) PlatWaitMessage(ms);
}

// The length of an intercepted key's text.  A mnemonic is two characters,
// or four when the first is a prefix key (Alt, Shift and the like) that a
// second keystroke follows.
size_t KeyLength(char type, const char* text) {
    const size_t length = strnlen(text, kKeyTextMax);
    if (type != 'M' || length < 2) return length;
    const bool prefix = text[1] == 'A' || text[1] == 'M' || text[1] == 'S';
    return prefix && length >= 4 ? 4 : 2;
}

// The user pressed a key: accept it, note which it was, pass it on when
// asked to, and end the hand-over.
int16_t KeyEndsHandOver(SessionRecord& record, const char* key, uint32_t focus) {
    char accept[16] = {record.ShortName};
    accept[kOptionAt] = 'A';
    Request(HLLAPI_POST_INTERCEPT_STATUS, accept, kIgnoredLength);

    const char* text = key + kOptionAt + 1;
    const size_t length = KeyLength(key[kOptionAt], text);
    const int index = KeyTableIndex(text, length);
    record.EmulationKey = static_cast<int16_t>(index >= 0 ? index : TEZ_ERR_BAD_KEY);
    if (record.EmulationOptions & TEZ_EMULATION_PASS_KEY_ON) {
        char keys[kKeyTextMax + 1] = {};
        std::memcpy(keys, text, length);
        Request(HLLAPI_SEND_KEY, keys, static_cast<uint16_t>(length));
    }
    StopIntercept(record);
    if (record.EmulationOptions & TEZ_EMULATION_RESTORE_FOCUS) PlatSetFocus(focus);
    return TEZ_EMULATION_KEY;
}

// Waits with keystroke interception on; TEZ_EMULATION_KEY when a key ended
// the hand-over, TEZ_OK when the application did.
int16_t InterceptKeys(SessionRecord& record, bool pending, uint32_t focus) {
    while (pending && record.EmulatorWindow != 0) {
        if (StartIntercept(record) == 0) pending = false;
        else WaitAndDispatch(kKeyPollMs);
    }
    while (record.EmulatorWindow != 0) {
        char key[16] = {record.ShortName};
        if (Request(HLLAPI_GET_KEY, key, kGetKeyLength) != 0) {
            WaitAndDispatch(kKeyPollMs);
            continue;
        }
        return KeyEndsHandOver(record, key, focus);
    }
    StopIntercept(record);
    return TEZ_OK;
}

// The record handed over in this window (EmulatorWindow), or null.  All
// slots of the process's table are looked at: its SessionCount is a copy
// taken before the first start-up listed the sessions, and slots without
// a record of this process are null.
SessionRecord* RecordOfWindow(uint32_t window) {
    SessionTable* table = g_driver.sessions;
    if (table == nullptr || window == 0) return nullptr;
    for (int i = 0; i < TEZ_MAX_SESSIONS; ++i) {
        SessionRecord* record = table->Records[i];
        if (record != nullptr && record->EmulatorWindow == window) return record;
    }
    return nullptr;
}

bool IsCommand(uint32_t message) {
    return message == PLAT_WM_COMMAND || message == PLAT_WM_SYSCOMMAND;
}

}  // namespace
}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_ActivateEmulator(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const char name = record->ShortName;
    const uint32_t focus = PlatGetFocus();
    uint16_t saved = 0;
    COMM_EmulatorState(name, kStateQuery, &saved);
    uint16_t bringUp = kBringUpStatus;
    COMM_EmulatorState(name, kStateSet, &bringUp);

    bool pending = false;
    if (record->EmulationOptions != 0) {
        const uint16_t rc = StartIntercept(*record);
        if (rc == kInterceptPending) pending = true;
        else if (rc != HLLAPI_RC_OK)
            return HllapiFailure(*record, TEZ_ROUTINE_ACTIVATE_EMULATOR,
                                 HLLAPI_START_KEYSTROKE_INTERCEPT, rc);
    }
    record->EmulatorWindow = kHandOverToken;
    record->ReturnCommand = kReturnCommand;

    if (record->EmulationOptions == 0) {
        while (record->EmulatorWindow != 0) WaitAndDispatch();
    } else if (InterceptKeys(*record, pending, focus) == TEZ_EMULATION_KEY) {
        return TEZ_EMULATION_KEY;
    }
    PlatSetFocus(focus);
    COMM_EmulatorState(name, kStateSet, &saved);
    record->EmulationKey = 0;
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_CloseEmulator(SessionRecord* /*record*/) { return TEZ_OK; }

extern "C" TEZAPI intptr_t TezEmuProc(uint32_t window, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
    SessionRecord* record = RecordOfWindow(window);
    if (record == nullptr) return 0;
    if (message == PLAT_WM_DESTROY) {
        COMM_CloseEmulator(record);
    } else if (IsCommand(message)) {
        const uint32_t command = wParam & 0xFFFF;
        if (command == kTezReturnCommand || command == record->ReturnCommand) {
            COMM_CloseEmulator(record);
            return 0;
        }
    }
    TezWndProc own = record->SavedWindowProc;
    return own != nullptr ? PlatCallWindowProc(own, window, message, wParam, lParam)
                          : PlatDefWindowProc(window, message, wParam, lParam);
}

extern "C" TEZAPI intptr_t TezFrameProc(uint32_t window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    constexpr uint32_t kMdiGetActive = 553;
    const bool command = IsCommand(message) && (wParam & 0xFFFF) == kTezReturnCommand;
    if (message == PLAT_WM_DESTROY || command) {
        const uint32_t client = LastMdiClient();
        if (client != 0) {
            const auto active = static_cast<uint32_t>(PlatSendMessage(client, kMdiGetActive, 0, 0));
            const uint32_t child = WindowFromHandleWord(active & 0xFFFF);
            if (child != 0) PlatSendMessage(child, PLAT_WM_COMMAND, kTezReturnCommand, 0);
        }
        if (command) return 0;
    }
    // The driver installs this procedure on no frame, so it keeps no saved
    // procedure of one: the default procedure answers.
    return PlatDefWindowProc(window, message, wParam, lParam);
}
