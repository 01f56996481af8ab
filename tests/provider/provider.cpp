// A minimal HLLAPI provider built from the published EHLLAPI / WinHLLAPI
// interface descriptions alone: the call format (four parameters by
// address), the record layouts of the standard and the enhanced interface,
// the return codes of each function and the session options.  Built with
// PROVIDER_STANDARD for the standard interface (16-bit words), without it
// for the enhanced one (32-bit words).
#include "provider.h"

#include "internal/hllapi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

#if defined(PROVIDER_STANDARD)
using Word = uint16_t;
constexpr bool kEnhanced = false;
// Query Sessions entry: short name, long name, connection type, PS size.
constexpr size_t kQsEntry = HLLAPI_NON_QS_ENTRY_SIZE, kQsLong = HLLAPI_NON_QS_LONG_NAME,
                 kQsType = HLLAPI_NON_QS_TYPE, kQsSize = HLLAPI_NON_QS_PS_SIZE;
// Query Session Status: short name, long name, type, characteristics,
// rows, columns, host code page.
constexpr size_t kQss = HLLAPI_NON_QSS_SIZE, kQssLong = HLLAPI_NON_QSS_LONG_NAME,
                 kQssType = HLLAPI_NON_QSS_TYPE, kQssChar = HLLAPI_NON_QSS_CHARACTERISTICS,
                 kQssRows = HLLAPI_NON_QSS_ROWS, kQssCols = HLLAPI_NON_QSS_COLUMNS,
                 kQssCodePage = HLLAPI_NON_QSS_CODE_PAGE;
// Start Host Notification: the notification mode after the short name.
constexpr size_t kNotifyMode = HLLAPI_NON_OPTION_OFFSET, kNotifyBytes = kNotifyMode + 1;
constexpr size_t kOiaLength = HLLAPI_NON_OIA_SIZE;
#else
using Word = uint32_t;
constexpr bool kEnhanced = true;
constexpr size_t kQsEntry = HLLAPI_PCM_QS_ENTRY_SIZE, kQsLong = HLLAPI_PCM_QS_LONG_NAME,
                 kQsType = HLLAPI_PCM_QS_TYPE, kQsSize = HLLAPI_PCM_QS_PS_SIZE;
constexpr size_t kQss = HLLAPI_PCM_QSS_SIZE, kQssLong = HLLAPI_PCM_QSS_LONG_NAME,
                 kQssType = HLLAPI_PCM_QSS_TYPE, kQssChar = HLLAPI_PCM_QSS_CHARACTERISTICS,
                 kQssRows = HLLAPI_PCM_QSS_ROWS, kQssCols = HLLAPI_PCM_QSS_COLUMNS,
                 kQssCodePage = HLLAPI_PCM_QSS_CODE_PAGE;
constexpr size_t kNotifyMode = HLLAPI_PCM_OPTION_OFFSET, kNotifyBytes = kNotifyMode + 1;
constexpr size_t kOiaLength = HLLAPI_PCM_OIA_SIZE;
#endif

// The published return codes this provider answers with, under short names.
enum : Word {
    kOk = HLLAPI_RC_OK,
    kNotConnected = HLLAPI_RC_NOT_CONNECTED,  // wrong or unconnected presentation space
    kParameterError = HLLAPI_RC_PARAMETER_ERROR,
    kInhibited = HLLAPI_RC_INHIBITED,
    kDataError = HLLAPI_RC_DATA_ERROR,
    kBadPosition = HLLAPI_RC_BAD_POSITION,
    kNoPriorStart = HLLAPI_RC_NO_PRIOR_START,  // no Start Host Notification before
    kUnavailable = HLLAPI_RC_UNAVAILABLE,      // used by another application
    kOiaUpdated = HLLAPI_RC_OIA_UPDATED,
    kPsUpdated = HLLAPI_RC_PS_UPDATED,
    kBothUpdated = HLLAPI_RC_BOTH_UPDATED,
    kNoField = HLLAPI_RC_NOT_FOUND,
    kZeroLengthField = HLLAPI_RC_ZERO_LENGTH_FIELD,
};

// 3270 field attribute byte: bits 0-1 (the two high bits) both set.
constexpr unsigned char kAttributeFlag = 0xC0, kProtected = 0x20;

struct Field {
    uint16_t position;  // of the attribute byte
    unsigned char attribute;
    const char* text;
};

struct Session {
    char name;
    const char* longName;
    char type;  // Query Session Status type: D 3270 display, E 3270 printer
    uint16_t rows, cols;
    std::vector<unsigned char> screen;  // with the attribute bytes
    uint16_t cursor = 1;
    bool notifying = false;
    char notifyMode = 'B';
    bool psChanged = false, oiaChanged = false;

    uint16_t Size() const { return static_cast<uint16_t>(rows * cols); }
    bool Display() const { return Size() != 0; }
};

Session MakeDisplay(char name, const char* longName, const char* title) {
    Session s{name, longName, 'D', 24, 80, {}, 88};
    s.screen.assign(s.Size(), ' ');
    const Field fields[] = {{1, 0xE8, title},        {81, 0xE0, "USER:"}, {87, 0xC0, ""},
                            {96, 0xE0, "PASSWORD:"}, {106, 0xCC, ""},     {115, 0xF0, "READY"}};
    for (const Field& f : fields) {
        s.screen[f.position - 1u] = f.attribute;
        std::memcpy(&s.screen[f.position], f.text, std::strlen(f.text));
    }
    return s;
}

struct Provider {
    std::mutex mutex;
    std::vector<Session> sessions;
    Session* connected = nullptr;
    // Session options that change an answer here.
    enum class Attributes { Blank, Pass, Null } attributes = Attributes::Blank;
    int printerListing = kProviderPrinterUnlisted;
    char heldElsewhere = '\0';
    std::vector<ProviderCall> log;

    Provider() {
        sessions.push_back(MakeDisplay('A', "HOSTA", "PROVIDER HOST A"));
        sessions.push_back(Session{'B', "PRINT1", 'E', 0, 0, {}});
        sessions.push_back(MakeDisplay('C', "HOSTC", "PROVIDER HOST C"));
    }

    Session* Find(char name) {
        for (Session& s : sessions)
            if (s.name == name) return &s;
        return nullptr;
    }
    // A blank or null short name means the connected presentation space.
    Session* Named(char name) { return name == ' ' || name == '\0' ? connected : Find(name); }
};

Provider& State() {
    static Provider p;
    return p;
}

void PutWord(char* data, size_t offset, uint16_t value) {
    data[offset] = static_cast<char>(value & 0xFF);
    data[offset + 1] = static_cast<char>(value >> 8);
}

void PutLongName(char* data, size_t offset, const char* longName) {
    std::memset(data + offset, ' ', 8);
    std::memcpy(data + offset, longName, std::min<size_t>(8, std::strlen(longName)));
}

// ------------------------------------------------------------ the functions

struct Call {
    Word function;
    char* data;
    Word* length;
    Word* rc;
};

bool Listed(const Provider& p, const Session& s) {
    return s.Display() || p.printerListing == kProviderPrinterAsHost;
}

// Query Sessions (10): one entry per host session; the length tells how
// many there are, also when the string is too short (return code 2).
void QuerySessions(Provider& p, const Call& c) {
    size_t count = 0;
    for (const Session& s : p.sessions) count += Listed(p, s) ? 1 : 0;
    if (*c.length < count * kQsEntry) {
        *c.length = static_cast<Word>(count);
        *c.rc = kParameterError;
        return;
    }
    char* entry = c.data;
    for (const Session& s : p.sessions) {
        if (!Listed(p, s)) continue;
        std::memset(entry, 0, kQsEntry);
        entry[0] = s.name;
        PutLongName(entry, kQsLong, s.longName);
        entry[kQsType] = 'H';
        PutWord(entry, kQsSize, s.Size());
        entry += kQsEntry;
    }
    *c.length = static_cast<Word>(count);
    *c.rc = kOk;
}

// Query Session Status (22): the length must be the record's size.
void QuerySessionStatus(Provider& p, const Call& c) {
    if (*c.length != kQss) {
        *c.rc = kParameterError;
        return;
    }
    Session* s = c.data[0] == '*' ? p.connected : p.Named(c.data[0]);
    if (s == nullptr) {
        *c.rc = kNotConnected;
        return;
    }
    std::memset(c.data, 0, kQss);
    c.data[0] = s->name;
    PutLongName(c.data, kQssLong, s->longName);
    c.data[kQssType] = s->type;
    c.data[kQssChar] = 0;
    PutWord(c.data, kQssRows, s->rows);
    PutWord(c.data, kQssCols, s->cols);
    PutWord(c.data, kQssCodePage, 37);
    *c.rc = kOk;
}

// Connect Presentation Space (1); printers cannot be connected.  The
// enhanced interface requires the length 4.
void Connect(Provider& p, const Call& c) {
    if (kEnhanced && *c.length != 4) {
        *c.rc = kParameterError;
        return;
    }
    Session* s = p.Find(c.data[0]);
    if (s == nullptr || !s->Display()) {
        *c.rc = kNotConnected;
        return;
    }
    if (s->name == p.heldElsewhere) {
        *c.rc = kUnavailable;
        return;
    }
    p.connected = s;
    *c.rc = kOk;
}

bool NeedsConnection(const Provider& p, const Call& c) {
    if (p.connected != nullptr) return true;
    *c.rc = kNotConnected;
    return false;
}

unsigned char Shown(const Provider& p, unsigned char byte) {
    if (byte < kAttributeFlag) return byte;
    switch (p.attributes) {
    case Provider::Attributes::Pass: return byte;
    case Provider::Attributes::Null: return 0;
    case Provider::Attributes::Blank: break;
    }
    return ' ';
}

// Copies count positions from the 1-based position from on.
void CopyOut(const Provider& p, const Session& s, uint16_t from, size_t count, char* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(Shown(p, s.screen[from - 1u + i]));
}

void CopyPs(Provider& p, const Call& c) {
    if (!NeedsConnection(p, c)) return;
    CopyOut(p, *p.connected, 1, p.connected->Size(), c.data);
    *c.rc = kOk;
}

void CopyPsToString(Provider& p, const Call& c) {
    if (!NeedsConnection(p, c)) return;
    const Session& s = *p.connected;
    if (*c.length == 0) {
        *c.rc = kParameterError;
        return;
    }
    if (*c.rc < 1 || *c.rc > s.Size()) {
        *c.rc = kBadPosition;
        return;
    }
    const auto from = static_cast<uint16_t>(*c.rc);
    CopyOut(p, s, from, std::min<size_t>(*c.length, s.Size() - from + 1u), c.data);
    *c.rc = kOk;
}

// Copy OIA (13): format byte, the 80-byte image, the group indicators.
void CopyOia(Provider& p, const Call& c) {
    if (!NeedsConnection(p, c)) return;
    if (*c.length < kOiaLength) {
        *c.rc = kParameterError;
        return;
    }
    std::memset(c.data, 0, kOiaLength);
    c.data[0] = 1;  // 3270 format
    std::memset(c.data + 1, ' ', 80);
    *c.rc = kOk;
}

bool ValidPosition(const Session& s, Word position) {
    return position >= 1 && position <= s.Size();
}

// Index (into the sorted attribute positions) of the field that holds the
// position: the last attribute byte at or before it, else the last on the
// screen (the field wraps from the bottom to the top).
std::vector<uint16_t> Attributes(const Session& s) {
    std::vector<uint16_t> out;
    for (uint16_t i = 1; i <= s.Size(); ++i)
        if (s.screen[i - 1u] >= kAttributeFlag) out.push_back(i);
    return out;
}

size_t FieldHolding(const std::vector<uint16_t>& attrs, uint16_t position) {
    size_t k = attrs.size() - 1;
    for (size_t i = 0; i < attrs.size(); ++i)
        if (attrs[i] <= position) k = i;
    return k;
}

bool ValidFieldCode(const char* code) {
    static const char* const kCodes[] = {"  ", "T ", "P ", "N ", "NP", "NU", "PP", "PU"};
    for (const char* k : kCodes)
        if (code[0] == k[0] && code[1] == k[1]) return true;
    return false;
}

// The field a Find Field code names, counted from the field at position.
size_t TargetField(const Session& s, const std::vector<uint16_t>& attrs, const char* code,
                   uint16_t position) {
    const size_t here = FieldHolding(attrs, position), n = attrs.size();
    if (code[0] == ' ' || code[0] == 'T') return here;
    const bool forward = code[0] == 'N';
    for (size_t step = 1; step <= n; ++step) {
        const size_t k = forward ? (here + step) % n : (here + n - step % n) % n;
        const bool isProtected = (s.screen[attrs[k] - 1u] & kProtected) != 0;
        if (code[1] == ' ' || (code[1] == 'P') == isProtected) return k;
    }
    return n;  // no such field
}

uint16_t FieldLength(const Session& s, const std::vector<uint16_t>& attrs, size_t k) {
    const uint16_t next = attrs[(k + 1) % attrs.size()];
    const int gap = next - attrs[k] - 1;
    return static_cast<uint16_t>(gap >= 0 ? gap : gap + s.Size());
}

// Find Field Position (31) and Find Field Length (32): the code in the
// data string, the position in the return-code word, the answer in the
// length word.
void FindField(Provider& p, const Call& c, bool wantPosition) {
    if (!NeedsConnection(p, c)) return;
    const Session& s = *p.connected;
    if (!ValidFieldCode(c.data)) {
        *c.rc = kParameterError;
        return;
    }
    if (!ValidPosition(s, *c.rc)) {
        *c.rc = kBadPosition;
        return;
    }
    const std::vector<uint16_t> attrs = Attributes(s);
    const size_t k =
        attrs.empty() ? 0 : TargetField(s, attrs, c.data, static_cast<uint16_t>(*c.rc));
    if (attrs.empty() || k == attrs.size()) {
        *c.length = 0;
        *c.rc = kNoField;
        return;
    }
    const uint16_t length = FieldLength(s, attrs, k);
    if (length == 0) {
        *c.length = 0;
        *c.rc = kZeroLengthField;
        return;
    }
    *c.length = wantPosition ? static_cast<Word>(attrs[k] % s.Size() + 1) : length;
    *c.rc = kOk;
}

// Copy String to Presentation Space (15): only into unprotected fields.
void CopyStringToPs(Provider& p, const Call& c) {
    if (!NeedsConnection(p, c)) return;
    Session& s = *p.connected;
    if (*c.length == 0) {
        *c.rc = kParameterError;
        return;
    }
    if (!ValidPosition(s, *c.rc)) {
        *c.rc = kBadPosition;
        return;
    }
    const std::vector<uint16_t> attrs = Attributes(s);
    const auto from = static_cast<uint16_t>(*c.rc);
    const size_t count = std::min<size_t>(*c.length, s.Size() - from + 1u);
    for (size_t i = 0; i < count; ++i) {
        const auto pos = static_cast<uint16_t>(from + i);
        const bool attribute = s.screen[pos - 1u] >= kAttributeFlag;
        const bool guarded =
            attrs.empty() || (s.screen[attrs[FieldHolding(attrs, pos)] - 1u] & kProtected) != 0;
        if (attribute || guarded || static_cast<unsigned char>(c.data[i]) >= kAttributeFlag) {
            *c.rc = kInhibited;
            return;
        }
    }
    std::memcpy(&s.screen[from - 1u], c.data, count);
    *c.rc = count < *c.length ? kDataError : kOk;
}

void StartHostNotification(Provider& p, const Call& c) {
    Session* s = p.Named(c.data[0]);
    if (s == nullptr) {
        *c.rc = kNotConnected;
        return;
    }
    const char mode = c.data[kNotifyMode];
    if (std::strchr("BOPE", mode) == nullptr || mode == '\0') {
        *c.rc = kParameterError;
        return;
    }
    s->notifying = true;
    s->notifyMode = mode;
    s->psChanged = s->oiaChanged = false;
    *c.rc = kOk;
}

// Query Host Update (24): what changed since the start or the last query.
void QueryHostUpdate(Provider& p, const Call& c) {
    Session* s = p.Named(c.data[0]);
    if (s == nullptr) {
        *c.rc = kNotConnected;
        return;
    }
    if (!s->notifying) {
        *c.rc = kNoPriorStart;
        return;
    }
    const bool ps = s->psChanged && s->notifyMode != 'O';
    const bool oia = s->oiaChanged && s->notifyMode != 'P';
    s->psChanged = s->oiaChanged = false;
    *c.rc = ps && oia ? kBothUpdated : ps ? kPsUpdated : oia ? kOiaUpdated : kOk;
}

void StopHostNotification(Provider& p, const Call& c) {
    Session* s = p.Named(c.data[0]);
    if (s == nullptr) {
        *c.rc = kNotConnected;
        return;
    }
    if (!s->notifying) {
        *c.rc = kNoPriorStart;
        return;
    }
    s->notifying = false;
    *c.rc = kOk;
}

// Set Session Parameters (9): options separated by blanks or commas; with
// an option it does not know it answers 2 and the number of valid ones.
void SetSessionParameters(Provider& p, const Call& c) {
    const std::string text(c.data, *c.length);
    Word valid = 0;
    bool allValid = true;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(" ,", at), text.size());
        const std::string option = text.substr(at, end - at);
        at = end + 1;
        if (option.empty()) continue;
        const bool known = HllapiSessionOptionKnown(option.data(), option.size()) != 0;
        if (!known) {
            allValid = false;
            continue;
        }
        ++valid;
        if (option == "ATTRB") p.attributes = Provider::Attributes::Pass;
        if (option == "NOATTRB") p.attributes = Provider::Attributes::Blank;
        if (option == "NULLATTRB") p.attributes = Provider::Attributes::Null;
    }
    if (!allValid) *c.length = valid;
    *c.rc = allValid ? kOk : kParameterError;
}

// Reset System (21): disconnects, ends host notification, default options.
void ResetSystem(Provider& p, const Call& c) {
    p.connected = nullptr;
    for (Session& s : p.sessions) s.notifying = false;
    p.attributes = Provider::Attributes::Blank;
    *c.rc = kOk;
}

void Answer(Provider& p, const Call& c) {
    switch (c.function) {
    case HLLAPI_CONNECT_PS: Connect(p, c); return;
    case HLLAPI_DISCONNECT_PS:
        *c.rc = p.connected != nullptr ? kOk : kNotConnected;
        p.connected = nullptr;
        return;
    case HLLAPI_SEND_KEY:  // Send Key: the keystrokes reach a free keyboard
    case HLLAPI_WAIT:      // Wait: the keyboard is free
        if (NeedsConnection(p, c)) *c.rc = kOk;
        return;
    case HLLAPI_COPY_PS: CopyPs(p, c); return;
    case HLLAPI_QUERY_CURSOR_LOCATION:
        if (!NeedsConnection(p, c)) return;
        *c.length = p.connected->cursor;
        *c.rc = kOk;
        return;
    case HLLAPI_COPY_PS_TO_STRING: CopyPsToString(p, c); return;
    case HLLAPI_SET_SESSION_PARAMETERS: SetSessionParameters(p, c); return;
    case HLLAPI_QUERY_SESSIONS: QuerySessions(p, c); return;
    case HLLAPI_COPY_OIA: CopyOia(p, c); return;
    case HLLAPI_COPY_STRING_TO_PS: CopyStringToPs(p, c); return;
    case HLLAPI_RESET_SYSTEM: ResetSystem(p, c); return;
    case HLLAPI_QUERY_SESSION_STATUS: QuerySessionStatus(p, c); return;
    case HLLAPI_START_HOST_NOTIFICATION: StartHostNotification(p, c); return;
    case HLLAPI_QUERY_HOST_UPDATE: QueryHostUpdate(p, c); return;
    case HLLAPI_STOP_HOST_NOTIFICATION: StopHostNotification(p, c); return;
    case HLLAPI_FIND_FIELD_POSITION: FindField(p, c, true); return;
    case HLLAPI_FIND_FIELD_LENGTH: FindField(p, c, false); return;
    case HLLAPI_SET_CURSOR:
        if (!NeedsConnection(p, c)) return;
        if (!ValidPosition(*p.connected, *c.rc)) {
            *c.rc = kBadPosition;
            return;
        }
        p.connected->cursor = static_cast<uint16_t>(*c.rc);
        *c.rc = kOk;
        return;
    default: *c.rc = kParameterError; return;  // a function this provider does not offer
    }
}

// Bytes of the data string that a function reads (what the log keeps).
size_t InputBytes(Word function, Word length) {
    switch (function) {
    case HLLAPI_SEND_KEY:
    case HLLAPI_SET_SESSION_PARAMETERS:
    case HLLAPI_COPY_STRING_TO_PS: return std::min<size_t>(length, 64);
    case HLLAPI_CONNECT_PS:
    case HLLAPI_QUERY_SESSION_STATUS:
    case HLLAPI_QUERY_HOST_UPDATE:
    case HLLAPI_STOP_HOST_NOTIFICATION: return 1;
    case HLLAPI_START_HOST_NOTIFICATION: return kNotifyBytes;
    case HLLAPI_FIND_FIELD_POSITION:
    case HLLAPI_FIND_FIELD_LENGTH: return 2;
    default: return 0;
    }
}

void Entry(const char* name, Word* function, char* data, Word* length, Word* rc) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    ProviderCall call{};
    std::strncpy(call.entry, name, sizeof call.entry - 1);
    call.function = *function;
    call.lengthIn = *length;
    call.rcIn = *rc;
    call.dataCount = static_cast<uint32_t>(InputBytes(*function, *length));
    if (call.dataCount != 0) std::memcpy(call.data, data, call.dataCount);
    Answer(p, Call{*function, data, length, rc});
    call.lengthOut = *length;
    call.rcOut = *rc;
    p.log.push_back(call);
}

void Note(const char* name, uint32_t value) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    ProviderCall call{};
    std::strncpy(call.entry, name, sizeof call.entry - 1);
    call.function = value;
    p.log.push_back(call);
}

}  // namespace

// ------------------------------------------------------------ entry points

extern "C" {

void hllapi(Word* function, char* data, Word* length, Word* rc) {
    Entry("hllapi", function, data, length, rc);
}

void WinHLLAPI(Word* function, char* data, Word* length, Word* rc) {
    Entry("WinHLLAPI", function, data, length, rc);
}

// WHLLAPIDATA: the version word and a description of the implementation.
struct WhllapiData {
    uint16_t wVersion;
    char szDescription[128];
};

// Versions 1.0 and 1.1 (low byte major, high byte minor); a request below
// 1.0 fails, any other gets the highest this provider has.
int WinHLLAPIStartup(uint16_t versionRequired, WhllapiData* data) {
    Note("WinHLLAPIStartup", versionRequired);
    if ((versionRequired & 0xFF) == 0) return HLLAPI_WAS_VERSION_NOT_SUPPORTED;
    data->wVersion = 0x0101;
    std::strcpy(data->szDescription, "TEZ test provider");
    return 0;
}

int WinHLLAPICleanup(void) {
    Note("WinHLLAPICleanup", 0);
    return 1;  // TRUE: deregistered
}

void provider_clear_log(void) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.log.clear();
}

uint32_t provider_log_count(void) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    return static_cast<uint32_t>(p.log.size());
}

int provider_log_entry(uint32_t i, ProviderCall* out) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (i >= p.log.size()) return 0;
    *out = p.log[i];
    return 1;
}

void provider_host_write(char session, uint16_t position, const char* text) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    Session* s = p.Find(session);
    if (s == nullptr || !ValidPosition(*s, position)) return;
    for (size_t i = 0; text[i] != '\0' && position + i <= s->Size(); ++i)
        if (s->screen[position - 1u + i] < kAttributeFlag)
            s->screen[position - 1u + i] = static_cast<unsigned char>(text[i]);
    s->psChanged = s->notifying;
}

void provider_host_screen(char session, const unsigned char* bytes) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    Session* s = p.Find(session);
    if (s == nullptr || bytes == nullptr) return;
    s->screen.assign(bytes, bytes + s->Size());
    s->psChanged = s->notifying;
}

void provider_host_oia(char session) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (Session* s = p.Find(session); s != nullptr) s->oiaChanged = s->notifying;
}

const unsigned char* provider_screen(char session) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    Session* s = p.Find(session);
    return s == nullptr || !s->Display() ? nullptr : s->screen.data();
}

int provider_notifying(char session) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    Session* s = p.Find(session);
    return s != nullptr && s->notifying ? 1 : 0;
}

char provider_connected(void) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.connected != nullptr ? p.connected->name : '\0';
}

void provider_set_held_elsewhere(char session) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.heldElsewhere = session;
}

void provider_set_printer_listing(int mode) {
    Provider& p = State();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.printerListing = mode;
}

}  // extern "C"
