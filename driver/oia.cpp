// The operator information area: the input-inhibit state decoded by the
// emulator kind's table, and the status line in display characters.
#include <cstddef>
#include <span>

#include "driver.h"
#include "tez/platform.h"

namespace tezcom {
namespace {

// A decoding rule: the status when OIA byte `offset` has any bit of `mask`.
struct OiaRule {
    uint8_t offset;
    uint8_t mask;
    uint16_t status;
};

constexpr OiaRule kTableA[] = {
    {88, 0x80, 1}, {88, 0x20, 2}, {88, 0x10, 3},  {88, 0x08, 4},  {89, 0x80, 6},  {89, 0x40, 7},
    {89, 0x10, 8}, {89, 0x08, 9}, {90, 0x10, 12}, {90, 0x08, 13}, {91, 0x20, 14},
};
constexpr OiaRule kTableA5250[] = {{90, 0x04, 18}, {91, 0x20, 14}};
constexpr OiaRule kTableB[] = {
    {88, 0x80, 1},  {88, 0x20, 2},  {88, 0x10, 3},  {88, 0x08, 4},  {88, 0x02, 5},
    {89, 0x80, 6},  {89, 0x40, 7},  {89, 0x10, 8},  {89, 0x08, 9},  {90, 0x40, 10},
    {90, 0x20, 11}, {90, 0x10, 12}, {90, 0x08, 13}, {91, 0x20, 14},
};
constexpr OiaRule kTableC[] = {
    {88, 0x80, 1}, {88, 0x20, 2}, {88, 0x10, 3},  {88, 0x08, 4},
    {89, 0x40, 7}, {89, 0x08, 9}, {90, 0x08, 13},
};
constexpr OiaRule kTableD[] = {
    {88, 0x80, 1}, {88, 0x20, 2}, {88, 0x10, 3}, {88, 0x08, 4},
    {89, 0x80, 6}, {89, 0x40, 7}, {89, 0x10, 8}, {89, 0x08, 9},
};

std::span<const OiaRule> DecodingTable() {
    switch (g_driver.oiaTable) {
    case kOiaA5250: return kTableA5250;
    case kOiaB: return kTableB;
    case kOiaC: return kTableC;
    case kOiaD: return kTableD;
    default: return kTableA;  // table A and the default table are the same
    }
}

// Copy OIA bytes to display characters (row = high nibble).
constexpr uint8_t kStatusChars[256] = {
    0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3E, 0x3C, 0x5B, 0x5D, 0x29, 0x28, 0x7D, 0x7B,
    0x20, 0x3D, 0x27, 0x22, 0x2F, 0x5C, 0xB3, 0x7C, 0x3F, 0x21, 0x24, 0x9B, 0x9C, 0x9D, 0x9E, 0x0F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xE1, 0x15, 0x23, 0x40, 0x25, 0x5F,
    0x26, 0x2D, 0x2E, 0x2C, 0x3A, 0x2B, 0xAA, 0xC4, 0xF8, 0x20, 0x5E, 0x7E, 0x22, 0x60, 0x27, 0x87,
    0x85, 0x8A, 0x8D, 0x95, 0x97, 0x61, 0x6F, 0x98, 0x85, 0x8A, 0x82, 0x8D, 0x95, 0x97, 0x81, 0x87,
    0x84, 0x89, 0x8B, 0x94, 0x81, 0x83, 0x88, 0x8C, 0x93, 0x96, 0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xA4,
    0x41, 0x45, 0x49, 0x4F, 0x55, 0x41, 0x4F, 0x59, 0x4A, 0x45, 0x45, 0x49, 0x4F, 0x55, 0x59, 0x53,
    0x8E, 0x45, 0x49, 0x99, 0x9A, 0x41, 0x45, 0x49, 0x4F, 0x55, 0x41, 0x90, 0x49, 0x4F, 0x55, 0xA5,
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
    0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x91, 0xED, 0x86, 0x87, 0x3B, 0x2A,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
    0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x91, 0xED, 0x8F, 0x80, 0x3B, 0x2A,
    0xC5, 0xC4, 0x7A, 0x5F, 0x28, 0x29, 0x58, 0x07, 0x1B, 0x08, 0x4B, 0x79, 0x41, 0x42, 0x07, 0xDB,
    0x7F, 0xB3, 0x61, 0xA7, 0xA6, 0x2D, 0xDA, 0xC0, 0xBF, 0xD9, 0xBB, 0xBC, 0xC9, 0xC8, 0xCD, 0xBA,
    0x50, 0x53, 0x1A, 0x18, 0x01, 0x19, 0xE2, 0xE3, 0xE6, 0xFD, 0x33, 0x10, 0xDF, 0x1D, 0xB0, 0x04,
    0x02, 0x3F, 0x11, 0x10, 0x34, 0x2D, 0x20, 0xF2, 0xA8, 0x84, 0x09, 0xED, 0xE0, 0xDE, 0x8C, 0x20,
};

constexpr int kStatusLineChars = 80;
constexpr uint8_t kInhibitMarker = 0xC6;  // the input-inhibit symbol of the OIA image
constexpr int kActivityByte = 96;         // bit 0x80: the host still signals activity

// Where the input-inhibit symbol stands in the OIA image; found once.
int32_t g_markerPosition = -1;

void FindMarker(const uint8_t (&oia)[kOiaSize]) {
    if (g_markerPosition != -1) return;
    for (int i = 1; i <= kStatusLineChars; ++i) {
        if (oia[i] == kInhibitMarker) {
            g_markerPosition = i;
            return;
        }
    }
}

uint16_t Decode(const uint8_t (&oia)[kOiaSize]) {
    for (const OiaRule& rule : DecodingTable())
        if (oia[rule.offset] & rule.mask) return rule.status;
    return 0;
}

// Inhibited without a decoded reason: the bytes after the marker go into
// the extended error words so that they can be examined.
void KeepUndecodedBytes(SessionRecord& record, const uint8_t (&oia)[kOiaSize]) {
    const int from = g_markerPosition >= 0 ? g_markerPosition + 1 : 0;
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(SessionRecord, ErrRoutine),
                oia + from, 6);
}

constexpr uint16_t kUndecoded = 17;
constexpr uint16_t kHostActive = 15;

}  // namespace

uint16_t CopyOia(uint8_t (&oia)[kOiaSize]) {
    uint16_t length = kOiaSize, rc = 0;
    CallHllapi(HLLAPI_COPY_OIA, reinterpret_cast<char*>(oia), sizeof oia, &length, &rc);
    return rc;
}

void NoteHostFree(SessionRecord& record) {
    if (record.HostBusy == 0) return;
    record.NextKeyTime = PlatTickCount() + g_driver.keyPacingMs;
    record.HostBusy = 0;
}

}  // namespace tezcom

using namespace tezcom;

extern "C" TEZAPI int16_t COMM_GetOIA_Status(SessionRecord* record, uint8_t* inhibited,
                                             uint16_t* status) {
    if (record == nullptr || inhibited == nullptr || status == nullptr)
        return TEZ_ERR_NULL_ARGUMENT;
    uint8_t oia[kOiaSize] = {};
    uint16_t rc = CopyOia(oia);
    int function = HLLAPI_COPY_OIA;
    if (Kind().keyboardByWait) {
        // This emulator tells the keyboard state by Wait, not by Copy OIA.
        if (!IsDoneAnswer(rc))
            return HllapiFailure(*record, TEZ_ROUTINE_GET_OIA_STATUS, HLLAPI_COPY_OIA, rc);
        DummyData dummy;
        uint16_t length = kIgnoredLength;
        rc = 0;
        CallHllapi(HLLAPI_WAIT, dummy.bytes, &length, &rc);
        function = HLLAPI_WAIT;
    }
    if (rc == HLLAPI_RC_OK) {
        NoteHostFree(*record);
        *inhibited = 0;
        *status = (oia[kActivityByte] & 0x80) ? kHostActive : 0;
        return TEZ_OK;
    }
    if (!IsBusyAnswer(rc)) return HllapiFailure(*record, TEZ_ROUTINE_GET_OIA_STATUS, function, rc);
    FindMarker(oia);
    *inhibited = 1;
    record->HostBusy = 1;
    *status = Decode(oia);
    if (*status == 0) {
        *status = kUndecoded;
        KeepUndecodedBytes(*record, oia);
    }
    return TEZ_OK;
}

extern "C" TEZAPI int16_t COMM_GetStatusline(char* buffer, uint16_t length, SessionRecord* record) {
    if ((buffer == nullptr && length != 0) || record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    uint8_t oia[kOiaSize] = {};
    const uint16_t rc = CopyOia(oia);
    if (!IsDoneAnswer(rc))
        return HllapiFailure(*record, TEZ_ROUTINE_GET_STATUSLINE, HLLAPI_COPY_OIA, rc);
    if (IsBusyAnswer(rc)) record->HostBusy = 1;
    else NoteHostFree(*record);
    const int translated = length < kStatusLineChars ? length : kStatusLineChars;
    for (int i = 0; i < translated; ++i) buffer[i] = static_cast<char>(kStatusChars[oia[i]]);
    // The bytes after the status line come unchanged, as far as the OIA
    // image reaches.
    if (length > kStatusLineChars) {
        const int rest = length - kStatusLineChars;
        const int available = kOiaSize - kStatusLineChars;
        std::memcpy(buffer + kStatusLineChars, oia + kStatusLineChars,
                    rest < available ? rest : available);
    }
    return TEZ_OK;
}
