// Form files: the map entries and the form-parameter record a design tool
// appends to a form file, and reading the parameters back.
#include "lists.h"
#include "tez/tez.h"
#include "tez/platform.h"

namespace tezlists {
namespace {

// The width with which TEZVB_AddMapEntry turns a row and column into a
// screen index; a "C" record sets it for the entries that follow.
uint16_t g_columns = TEZ_PS_COLUMNS;

}  // namespace

// The record carries its own length and no size is passed, so the whole record must already be
// known to lie in memory; FormRecordLength makes that check.
void UnpackListRecord(const uint8_t* record, FormParms* parms) {
    const uint16_t blockLength = Get16(record + 2);
    UnpackFormRecord(record + kFormHeaderSize, kFormValueSize + blockLength, blockLength, parms);
}

}  // namespace tezlists

using namespace tez;
using namespace tezlists;

extern "C" TEZAPI int16_t TEZVB_AddMapEntry(uint32_t file, char type, uint16_t row, uint16_t col,
                                            uint16_t length, uint16_t flags) {
    const TaskCall call;
    // For a "C" record, row carries the entry count and col the screen width. Only the count goes
    // to the file; the width stays in g_columns for later calls.
    if (type == 'C') {
        uint8_t count[2];
        Put16(count, row);
        g_columns = col;
        return Append(file, count, sizeof count) ? TEZ_OK : TEZ_ERR_WRITE;
    }
    uint8_t entry[sizeof(MapEntry)];
    // The index is 1-based: with 80 columns, row 2 and column 5 give 1 * 80 + 5 = 85.
    Put16(entry, static_cast<uint16_t>((row - 1) * g_columns + col));
    entry[2] = 0;
    entry[3] = static_cast<uint8_t>((flags & 0xFF) | (type == 'D' ? TEZ_MAP_DATA_AREA : 0));
    Put16(entry + 4, length);
    return Append(file, entry, sizeof entry) ? TEZ_OK : TEZ_ERR_WRITE;
}

extern "C" TEZAPI int16_t TEZQF_AddFormParms(uint32_t file, const FormParms* parms) {
    if (parms == nullptr) return 1;
    const TaskCall call;
    if (PlatFileSeek(file, 0, PLAT_FILE_END) == UINT32_MAX) return TEZ_ERR_FORM_FILE;
    // PackFormRecord clears kFormRecordMax bytes whatever the record's real length, so the block
    // must have that size.
    const uint32_t work = AllocateLocked(kFormRecordMax);
    if (work == 0) return TEZ_ERR_NO_MEMORY;
    auto* record = static_cast<uint8_t*>(BlockAddress(work));
    const uint32_t length = PackFormRecord(parms, record);
    const bool written = Append(file, record, length);
    ReleaseLocked(work);
    return written ? TEZ_OK : TEZ_ERR_WRITE;
}

extern "C" TEZAPI int16_t TEZQF_GetFormParms(uint32_t file, FormParms* parms) {
    if (parms == nullptr) return 1;
    const TaskCall call;
    uint8_t marker[4] = {};
    // A short read leaves zeros in marker, which match no model, so the default map offset
    // applies.
    ReadAt(file, 0, marker, sizeof marker);
    const uint32_t mapAt = FormMapOffset(marker);
    uint8_t word[kFormHeaderSize];
    if (ReadAt(file, mapAt, word, 2) < 2) return TEZ_ERR_FORM_FILE;
    // The record follows the map's 2-byte count and its entries, so the count must be read before
    // the record can be found.
    const uint32_t recordAt = mapAt + 2 + Get16(word) * static_cast<uint32_t>(sizeof(MapEntry));
    if (ReadAt(file, recordAt, word, kFormHeaderSize) < kFormHeaderSize) return TEZ_ERR_FORM_FILE;
    const uint16_t blockLength = Get16(word + 2);
    const uint32_t bodySize = kFormValueSize + uint32_t{blockLength};
    const uint32_t work = AllocateLocked(bodySize);
    if (work == 0) return TEZ_ERR_NO_MEMORY;
    auto* body = static_cast<uint8_t*>(BlockAddress(work));
    // A body cut short is accepted: the bytes actually read are passed on, and the parameters
    // beyond them stay blank.
    const uint32_t got = ReadAt(file, recordAt + kFormHeaderSize, body, bodySize);
    UnpackFormRecord(body, got, blockLength, parms);
    ReleaseLocked(work);
    return TEZ_OK;
}
