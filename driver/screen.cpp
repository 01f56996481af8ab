// Screen primitives: size and update state of the presentation space, the
// whole-screen copy, writing text, the cursor and the find-field service.
#include "driver.h"

namespace tezcom {
namespace {

uint16_t Call(uint16_t function, char* data, size_t size, uint16_t* length, uint16_t rc = 0) {
    CallHllapi(function, data, size, length, &rc);
    return rc;
}

template <size_t N>
uint16_t Call(uint16_t function, char (&data)[N], uint16_t* length, uint16_t rc = 0) {
    return Call(function, data, N, length, rc);
}

int16_t PsSize(const SessionRecord& record) {
    char status[kQssSize] = {record.ShortName};
    uint16_t length = kQssSize;
    if (Call(HLLAPI_QUERY_SESSION_STATUS, status, &length) != 0) return 1920;
    return static_cast<int16_t>(RecordWord(status, kQssRows) * RecordWord(status, kQssCols));
}

int16_t PsStatus(SessionRecord& record, uint16_t& status) {
    PumpOneMessage();
    status = 0;
    NameData name(record.ShortName);
    // The data is the session's name, passed as a connect passes it.
    uint16_t length = kConnectLength;
    const uint16_t rc = Call(HLLAPI_QUERY_HOST_UPDATE, name.bytes, &length);
    if (rc == HLLAPI_RC_OK) [[likely]]
        return TEZ_OK;  // the usual answer of a poll: nothing changed
    switch (rc) {
    case HLLAPI_RC_PS_UPDATED: status = 1; return TEZ_OK;
    case HLLAPI_RC_OIA_UPDATED: status = 2; return TEZ_OK;
    case HLLAPI_RC_BOTH_UPDATED: status = 3; return TEZ_OK;
    default: return HllapiFailure(record, TEZ_ROUTINE_GET_PS_STATUS, HLLAPI_QUERY_HOST_UPDATE, rc);
    }
}

// Field codes: 'T' is the field that holds the position.
constexpr char kThisField = 'T', kNextField = 'N';
constexpr uint16_t kNoFields = 5, kFoundThis = 53, kFoundAfterWrap = 54;

uint16_t FindFieldCall(uint16_t function, const char* code, uint16_t& position, uint16_t from) {
    char data[4] = {code[0], code[1], '\0', '\0'};
    return Call(function, data, &position, from);
}

// The first data position of a field of length 0 (its attribute byte and
// the next side by side), which Find Field Position answers with 28 and no
// position.  Such a field is its attribute byte alone, so the field that
// holds `from` (code "T ") starts right after `from`; the one after it
// (code "N ") starts two past the attribute byte that ends the field
// holding `from`, found from that field's start and length.  The result
// may run past the end of the screen by the length of a wrapping field;
// the caller takes it round to the top.
// Other codes ("P ", which the library does not send) are taken as "T ".
uint16_t ZeroLengthFieldData(const char* code, uint16_t from) {
    if (code[0] != kNextField) return static_cast<uint16_t>(from + 1);
    uint16_t start = from;
    if (FindFieldCall(HLLAPI_FIND_FIELD_POSITION, "T ", start, from) != HLLAPI_RC_OK)
        return static_cast<uint16_t>(from + 2);  // the field here has length 0 too
    uint16_t length = from;
    FindFieldCall(HLLAPI_FIND_FIELD_LENGTH, "T ", length, from);
    return static_cast<uint16_t>(start + length + 1);
}

}  // namespace
}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_GetPS_Size(SessionRecord* record) {
    return record != nullptr ? PsSize(*record) : TEZ_ERR_NULL_ARGUMENT;
}

extern "C" TEZAPI int16_t COMM_GetPS_Status(SessionRecord* record, uint16_t* status) {
    if (record == nullptr || status == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    return PsStatus(*record, *status);
}

extern "C" TEZAPI int16_t COMM_GetEntirePS(void* buffer, uint16_t* size, SessionRecord* record) {
    if (buffer == nullptr || size == nullptr || record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    // Takes the pending update reports first, so that the next status query
    // tells of changes made after this copy; a host that changes its screen
    // without pause cannot hold the copy back for ever.
    // A failing query fails the copy.
    constexpr int kMaxPendingReports = 16;
    uint16_t status = 1;
    for (int i = 0; status != 0 && i < kMaxPendingReports; ++i) {
        if (const int16_t r = PsStatus(*record, status); r != TEZ_OK) return r;
    }
    const int16_t screen = PsSize(*record);
    if (screen == 0) {
        record->ErrRoutine = TEZ_ROUTINE_GET_ENTIRE_PS;
        return TEZ_ERR_HLLAPI;
    }
    const auto s = static_cast<uint16_t>(screen);
    if (*size < s) return TEZ_ERR_PS_BUFFER;
    *size = s;
    uint16_t length = s;
    const uint16_t rc = Call(Kind().copyAsString ? HLLAPI_COPY_PS_TO_STRING : HLLAPI_COPY_PS,
                             static_cast<char*>(buffer), s, &length, 1);
    if (rc == HLLAPI_RC_OK) return TEZ_OK;
    if (IsBusyAnswer(rc)) {
        record->HostBusy = 1;
        return TEZ_OK;
    }
    return HllapiFailure(*record, TEZ_ROUTINE_GET_ENTIRE_PS, HLLAPI_COPY_PS_TO_STRING, rc);
}

extern "C" TEZAPI int16_t COMM_PutString(const void* data, uint16_t length, uint16_t position,
                                         uint32_t /*attributePosition*/, SessionRecord* record) {
    if ((data == nullptr && length != 0) || record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    uint16_t word = length;
    // Copy String to Presentation Space only reads its data.
    char* text = const_cast<char*>(static_cast<const char*>(data));
    const uint16_t rc = Call(HLLAPI_COPY_STRING_TO_PS, text, length, &word, position);
    if (rc != HLLAPI_RC_OK)
        return HllapiFailure(*record, TEZ_ROUTINE_PUT_STRING, HLLAPI_COPY_STRING_TO_PS, rc);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_GetCursor(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    DummyData dummy;
    // The position comes back in the length word; 0 unless the emulator
    // answers.  A failing query gives no position, whatever the word holds.
    uint16_t position = 0;
    const uint16_t rc = Call(HLLAPI_QUERY_CURSOR_LOCATION, dummy.bytes, &position);
    if (rc != HLLAPI_RC_OK || position == 0) {
        HllapiFailure(*record, TEZ_ROUTINE_GET_CURSOR, HLLAPI_QUERY_CURSOR_LOCATION, rc);
        return 0;
    }
    return static_cast<int16_t>(position);
}

extern "C" TEZAPI int16_t COMM_SetCursor(uint16_t position, SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    DummyData dummy;
    uint16_t length = kIgnoredLength;
    const uint16_t rc = Call(HLLAPI_SET_CURSOR, dummy.bytes, &length, position);
    if (rc == HLLAPI_RC_OK) return TEZ_OK;
    if (IsBusyAnswer(rc)) {
        record->HostBusy = 1;
        return TEZ_ERR_BUSY;
    }
    if (rc == HLLAPI_RC_BAD_POSITION) return TEZ_ERR_BAD_POSITION;
    return HllapiFailure(*record, TEZ_ROUTINE_SET_CURSOR, HLLAPI_SET_CURSOR, rc);
}

extern "C" TEZAPI int16_t COMM_FindField(SessionRecord* record, const char* code,
                                         uint16_t* position) {
    if (record == nullptr || code == nullptr || position == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const uint16_t start = *position;
    const bool thisField = code[0] == kThisField;
    uint16_t found = *position;
    const uint16_t rc = FindFieldCall(HLLAPI_FIND_FIELD_POSITION, code, found, start);
    *position = found;
    if (rc == HLLAPI_RC_OK) return TEZ_OK;
    if (rc == HLLAPI_RC_NOT_FOUND) {
        // No such field: the field that holds the position, if any.
        if (!thisField) FindFieldCall(HLLAPI_FIND_FIELD_POSITION, "T ", found, start);
        *position = found;
        return found != 0 ? kFoundThis : kNoFields;
    }
    if (rc == HLLAPI_RC_ZERO_LENGTH_FIELD) {
        *position = ZeroLengthFieldData(code, start);
        return kFoundAfterWrap;
    }
    return HllapiFailure(*record, TEZ_ROUTINE_FIND_FIELD, HLLAPI_FIND_FIELD_POSITION, rc);
}
