// Keystrokes: the key table, the keyboard-lock test, and sending a key
// with the pacing of attention keys and the watch for the host taking them.
#include <iterator>
#include <string_view>
#include <vector>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

struct KeyEntry {
    bool sendWhenLocked;    // sent even while the keyboard is locked
    bool isAid;             // an attention key: paced and watched
    std::string_view text;  // HLLAPI keystroke mnemonics; empty sends nothing
};

constexpr KeyEntry Key(std::string_view text) { return {false, false, text}; }

// Indexed by the key code that the library passes; built from the public
// table, whose codes run from 0 without a gap (checked below).
#define TEZ_KEY_ENTRY(code, name, mnemonic, attention, whenLocked) \
    KeyEntry{whenLocked != 0, attention != 0, std::string_view(mnemonic, sizeof(mnemonic) - 1)},
constexpr KeyEntry kKeyTable[] = {TEZ_KEY_TABLE(TEZ_KEY_ENTRY)};
#undef TEZ_KEY_ENTRY
static_assert(std::size(kKeyTable) == TEZ_K_COUNT);

#define TEZ_KEY_CODE(code, name, mnemonic, attention, whenLocked) code,
constexpr int kKeyCodes[] = {TEZ_KEY_TABLE(TEZ_KEY_CODE)};
#undef TEZ_KEY_CODE
constexpr bool CodesAreIndexes() {
    for (size_t i = 0; i < std::size(kKeyCodes); ++i)
        if (kKeyCodes[i] != static_cast<int>(i)) return false;
    return true;
}
static_assert(CodesAreIndexes(), "the key table lists every code once, in order");

constexpr int kMaxSends = 10;
constexpr int kRejectByte = 89, kInhibitByte = 88;

uint16_t SendKeystrokes(std::vector<char>& keys) {
    auto length = static_cast<uint16_t>(keys.size());
    uint16_t rc = 0;
    CallHllapi(HLLAPI_SEND_KEY, keys.data(), keys.size(), &length, &rc);
    return rc;
}

std::vector<char> Keystrokes(std::string_view text) { return {text.begin(), text.end()}; }

// Waits for the pacing window that opened when the host was last seen
// free.  A time further ahead than the window is stale (or never set) and
// is not waited for, so the wrapping tick count cannot stall a key.
void WaitForPacing(const SessionRecord& record) {
    const uint32_t ahead = record.NextKeyTime - PlatTickCount();
    if (ahead != 0 && ahead <= g_driver.keyPacingMs) PumpUntil(record.NextKeyTime);
}

// Watches the keyboard for the host taking the key: true when it locked
// within the watch time.  Otherwise the host is taken to be free again.
bool KeyboardLocksInTime(SessionRecord& record) {
    record.KeyWaitDeadline = PlatTickCount() + g_driver.keyWatchMs;
    while (!KeyboardLocked(record)) {
        const uint32_t now = PlatTickCount();
        if (static_cast<int32_t>(now - record.KeyWaitDeadline) > 0) {
            record.NextKeyTime = now + g_driver.keyPacingMs;
            record.HostBusy = 0;
            return false;
        }
        PumpBetweenPolls();
    }
    return true;
}

// Sends the keystrokes, up to ten times while the host rejects them.
int16_t SendWatched(SessionRecord& record, std::vector<char>& keys, bool isAid) {
    int refused = 0;
    for (int send = 0; send < kMaxSends; ++send) {
        const uint16_t rc = SendKeystrokes(keys);
        if (rc != HLLAPI_RC_OK)
            return HllapiFailure(record, TEZ_ROUTINE_SEND_KEY, HLLAPI_SEND_KEY, rc);
        if (!isAid || !KeyboardLocksInTime(record)) return TEZ_OK;
        uint8_t oia[kOiaSize] = {};
        const uint16_t oiaRc = CopyOia(oia);
        if (!IsDoneAnswer(oiaRc))
            return HllapiFailure(record, TEZ_ROUTINE_SEND_KEY, HLLAPI_COPY_OIA, oiaRc);
        if (oia[kRejectByte] & 0x10) ++record.KeyRejectCount;
        else if (oia[kInhibitByte] & 0x04) ++record.KeyInhibitCount;
        else return TEZ_OK;  // the host has the key
        if (++refused >= 2) ++record.KeyRetryCount;
        PumpUntil(PlatTickCount() + kKeyWatchMs);
        std::vector<char> reset = Keystrokes(kKeyTable[TEZ_K_RESET].text);
        SendKeystrokes(reset);
    }
    return TEZ_ERR_KEY_RETRY;
}

}  // namespace

int KeyTableIndex(const char* text, size_t length) {
    const std::string_view key(text, length);
    for (size_t i = 0; i < std::size(kKeyTable); ++i)
        if (kKeyTable[i].text == key) return static_cast<int>(i);
    return -1;
}

bool KeyboardLocked(SessionRecord& record) {
    DummyData dummy;
    uint16_t length = kIgnoredLength, rc = 0;
    CallHllapi(HLLAPI_WAIT, dummy.bytes, &length, &rc);
    if (rc != HLLAPI_RC_OK) {
        record.HostBusy = 1;
        return true;
    }
    NoteHostFree(record);
    return false;
}

}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_IsKeyboardLocked(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    return KeyboardLocked(*record) ? 1 : 0;
}

extern "C" TEZAPI int16_t COMM_SendKey(uint16_t key, const char* text, uint16_t textLength,
                                       SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    KeyEntry entry;
    if (key == TEZ_K_LITERAL) {  // the caller's own keystrokes
        // Literal text is typed, not paced or watched like an attention key.
        if (text == nullptr || textLength == 0) return TEZ_ERR_BAD_KEY;
        entry = Key(std::string_view(text, textLength));
    } else if (key < std::size(kKeyTable)) {
        entry = kKeyTable[key];
    } else {
        return TEZ_ERR_BAD_KEY;
    }
    if (!entry.sendWhenLocked && KeyboardLocked(*record)) return TEZ_ERR_BUSY;
    if (entry.isAid) WaitForPacing(*record);
    if (entry.text.empty()) return TEZ_OK;
    std::vector<char> keys = Keystrokes(entry.text);
    return SendWatched(*record, keys, entry.isAid);
}
