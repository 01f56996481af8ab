// An in-process HLLAPI provider for the benchmarks that answers at once:
// no lock, no log, no copy beyond the caller's record.  One 3270 display
// session A (24 x 80) whose screen the benchmark sets, with the enhanced
// interface's call format and records (32-bit words).  Only what the
// library and its driver ask of a session on an unchanged screen is
// answered; the host never writes, so Query Host Update answers "no
// change" and Wait answers a free keyboard.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/hllapi.h"

namespace {

using Word = uint32_t;
// Positions in requests are 1-based, so valid ones run from 1 to kSize (1920) and the array index
// is the position minus 1.
constexpr uint16_t kRows = 24, kCols = 80, kSize = kRows * kCols;
constexpr unsigned char kAttributeFlag = 0xC0;

// The one state behind all requests. No lock guards it, so calls must not overlap.
struct Session {
    unsigned char screen[kSize];
    uint16_t cursor = 1;
    bool connected = false, notifying = false, attributes = false;
};

// The screen starts as blanks rather than the NULs that value initialisation alone would leave;
// the cursor keeps its default of 1.
Session g_session = [] {
    Session s{};
    std::memset(s.screen, ' ', sizeof s.screen);
    return s;
}();

// Stores the low byte first whatever the machine's byte order: 1920 (0x0780) becomes 0x80, 0x07.
void PutWord(char* data, size_t offset, uint16_t value) {
    data[offset] = static_cast<char>(value & 0xFF);
    data[offset + 1] = static_cast<char>(value >> 8);
}

// Fills exactly 8 bytes, the last one a blank, and writes no terminating NUL.
void PutName(char* data, size_t offset) {
    std::memset(data + offset, ' ', 8);
    std::memcpy(data + offset, "INSTANT", 7);
}

// The caller must keep from + count - 1 within kSize, as nothing is checked here. Attribute bytes
// are blanked in the output alone, so the stored screen keeps them for a later copy with
// attributes on.
void CopyOut(uint16_t from, size_t count, char* out) {
    std::memcpy(out, g_session.screen + from - 1, count);
    if (g_session.attributes) return;
    for (size_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(out[i]) >= kAttributeFlag) out[i] = ' ';
}

// rcIn is the value the caller left in the return code word; the cursor and string requests take
// their screen position from it. The length word also serves as output for some requests.
Word Answer(Word function, char* data, Word* length, Word rcIn) {
    Session& s = g_session;
    const bool named = data != nullptr && (data[0] == 'A' || data[0] == ' ' || data[0] == 0);
    switch (function) {
    case HLLAPI_CONNECT_PS:
        if (*length != 4 || data[0] != 'A') return HLLAPI_RC_NOT_CONNECTED;
        s.connected = true;
        return HLLAPI_RC_OK;
    case HLLAPI_DISCONNECT_PS: s.connected = false; return HLLAPI_RC_OK;
    case HLLAPI_SEND_KEY:
    case HLLAPI_WAIT: return s.connected ? HLLAPI_RC_OK : HLLAPI_RC_NOT_CONNECTED;
    case HLLAPI_COPY_PS:
        if (!s.connected) return HLLAPI_RC_NOT_CONNECTED;
        // The length word is not consulted: the caller's buffer must hold all 1920 bytes.
        CopyOut(1, kSize, data);
        return HLLAPI_RC_OK;
    case HLLAPI_QUERY_CURSOR_LOCATION: *length = s.cursor; return HLLAPI_RC_OK;
    case HLLAPI_SET_CURSOR:
        // Checked on the full 32-bit word before narrowing; otherwise 65537 would pass as position
        // 1.
        if (rcIn < 1 || rcIn > kSize) return HLLAPI_RC_BAD_POSITION;
        s.cursor = static_cast<uint16_t>(rcIn);
        return HLLAPI_RC_OK;
    case HLLAPI_COPY_PS_TO_STRING:
        if (rcIn < 1 || rcIn > kSize || *length == 0) return HLLAPI_RC_BAD_POSITION;
        // A read past the end is clipped and still succeeds: position 1915 with length 10 copies
        // 1920 - 1915 + 1 = 6 bytes.
        CopyOut(static_cast<uint16_t>(rcIn), std::min<size_t>(*length, kSize - rcIn + 1), data);
        return HLLAPI_RC_OK;
    case HLLAPI_COPY_STRING_TO_PS: {
        if (rcIn < 1 || rcIn > kSize || *length == 0) return HLLAPI_RC_BAD_POSITION;
        const size_t count = std::min<size_t>(*length, kSize - rcIn + 1);
        std::memcpy(s.screen + rcIn - 1, data, count);
        // Unlike a clipped read, a clipped write is reported, though the bytes that fit are
        // already on the screen.
        return count < *length ? HLLAPI_RC_DATA_ERROR : HLLAPI_RC_OK;
    }
    case HLLAPI_SET_SESSION_PARAMETERS:
        // NOATTRB contains ATTRB, so it has to be looked for first. Text with neither leaves the
        // setting as it was.
        if (std::strstr(data, "NOATTRB") != nullptr) s.attributes = false;
        else if (std::strstr(data, "ATTRB") != nullptr) s.attributes = true;
        return HLLAPI_RC_OK;
    case HLLAPI_QUERY_SESSIONS:
        // The length word becomes 1 whether the buffer was too short or the entry was filled.
        if (*length < HLLAPI_PCM_QS_ENTRY_SIZE) {
            *length = 1;
            return HLLAPI_RC_PARAMETER_ERROR;
        }
        std::memset(data, 0, HLLAPI_PCM_QS_ENTRY_SIZE);
        data[0] = 'A';
        PutName(data, HLLAPI_PCM_QS_LONG_NAME);
        data[HLLAPI_PCM_QS_TYPE] = 'H';
        PutWord(data, HLLAPI_PCM_QS_PS_SIZE, kSize);
        *length = 1;
        return HLLAPI_RC_OK;
    case HLLAPI_QUERY_SESSION_STATUS:
        if (*length != HLLAPI_PCM_QSS_SIZE) return HLLAPI_RC_PARAMETER_ERROR;
        // An asterisk selects the connected session. The test must come before the memset, which
        // wipes the requested name; the reply always carries A.
        if (data[0] != 'A' && !(data[0] == '*' && s.connected)) return HLLAPI_RC_NOT_CONNECTED;
        std::memset(data, 0, HLLAPI_PCM_QSS_SIZE);
        data[0] = 'A';
        PutName(data, HLLAPI_PCM_QSS_LONG_NAME);
        data[HLLAPI_PCM_QSS_TYPE] = 'D';
        PutWord(data, HLLAPI_PCM_QSS_ROWS, kRows);
        PutWord(data, HLLAPI_PCM_QSS_COLUMNS, kCols);
        PutWord(data, HLLAPI_PCM_QSS_CODE_PAGE, 37);
        return HLLAPI_RC_OK;
    case HLLAPI_COPY_OIA:
        if (*length < HLLAPI_PCM_OIA_SIZE) return HLLAPI_RC_PARAMETER_ERROR;
        std::memset(data, 0, HLLAPI_PCM_OIA_SIZE);
        data[0] = 1;
        std::memset(data + 1, ' ', 80);
        return HLLAPI_RC_OK;
    // The screen and the cursor survive a reset, so the benchmark need not set its screen again.
    case HLLAPI_RESET_SYSTEM: s.connected = s.notifying = s.attributes = false; return HLLAPI_RC_OK;
    case HLLAPI_START_HOST_NOTIFICATION:
        if (!named) return HLLAPI_RC_NOT_CONNECTED;
        s.notifying = true;
        return HLLAPI_RC_OK;
    case HLLAPI_QUERY_HOST_UPDATE:
        if (!named) return HLLAPI_RC_NOT_CONNECTED;
        return s.notifying ? HLLAPI_RC_OK : HLLAPI_RC_NO_PRIOR_START;
    case HLLAPI_STOP_HOST_NOTIFICATION:
        if (!named) return HLLAPI_RC_NOT_CONNECTED;
        // Stopping succeeds even when nothing was started; afterwards Query Host Update reports no
        // prior start again.
        s.notifying = false;
        return HLLAPI_RC_OK;
    default: return HLLAPI_RC_PARAMETER_ERROR;
    }
}

}  // namespace

extern "C" {

// The return code word is both input and output: its old value is passed to Answer before the
// result overwrites it.
__attribute__((visibility("default"))) void hllapi(Word* function, char* data, Word* length,
                                                   Word* rc) {
    *rc = Answer(*function, data, length, *rc);
}

// The benchmark's control: the screen as the host holds it, attribute
// bytes (0xC0 and above) in place; `count` bytes from position 1.
__attribute__((visibility("default"))) void instant_set_screen(const unsigned char* bytes,
                                                               uint32_t count) {
    // A count above 1920 is cut; a smaller one leaves the rest of the screen unchanged.
    std::memcpy(g_session.screen, bytes, count < kSize ? count : kSize);
}

}  // extern "C"
