// The cached presentation space: when the copy is reloaded (the gate's
// entry brings it up to date with refresh), and the conversions between
// screen indexes and rows and columns.
#include <algorithm>
#include <cstring>

#include "state.h"
#include "tez/tez.h"

namespace tez {
namespace {

// Records the CS2 literal of the fresh screen copy, or that there is none.
void FindLiteral(SessionRecord* record) {
    Cs2Result found{};
    const int16_t r = SearchLiteral(record->PsBuffer, record->PsLength, record->FieldTable,
                                    record->FieldCount, record->Cs2Prefix, &found);
    if (r != TEZ_OK) {
        record->Cs2LiteralLength = 0;
        record->Cs2LiteralPosition = 0;
        record->Cs2LiteralField = 0;
        return;
    }
    const uint16_t length = std::min<uint16_t>(found.Cs2Len, TEZ_CS2_LITERAL_SIZE - 1);
    std::memset(record->Cs2Literal, 0, sizeof record->Cs2Literal);
    for (uint16_t k = 0; k < length; ++k)
        record->Cs2Literal[k] =
            static_cast<char>(ScreenByteAt(record->PsBuffer, record->PsLength, found.Cs2Pos + k));
    record->Cs2LiteralLength = length;
    record->Cs2LiteralPosition = static_cast<int16_t>(found.Cs2Pos);
    record->Cs2LiteralField = found.Cs2AnswerPos;
}

}  // namespace

}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t UpdatePSifNecessary(SessionRecord* record) {
    if (record == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    if (record->NeedsRefresh == 0) {
        bool changed = false;
        if (const int16_t r = HostChanged(record, &changed); r != 0) return r;
        if (!changed) return TEZ_OK;
    }
    // A failed copy leaves the previous copy, its length and NeedsRefresh.
    uint16_t length = TEZ_PS_BUFFER_SIZE;
    if (const int16_t r = COMM_GetEntirePS(record->PsBuffer, &length, record); r != 0) return r;
    record->PsLength = std::min<uint16_t>(length, TEZ_PS_BUFFER_SIZE);
    record->NeedsRefresh = 0;
    record->PsSize = record->PsLength;
    if (const int16_t r = BuildFieldTable(record); r != 0) return r;
    const int16_t cursor = COMM_GetCursor(record);
    if (cursor < 1) return TEZ_ERR_HLLAPI;
    record->Cursor = cursor;
    if (record->Cs2Enabled != 0) FindLiteral(record);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsGetrowcol(uint16_t psSize, int16_t index, uint16_t* rowOut,
                                          uint16_t* colOut) {
    if (rowOut == nullptr || colOut == nullptr) return TEZ_ERR_NULL_ARGUMENT;
    const int width = ScreenWidth(psSize);
    if (index < 1 || index > psSize) return TEZ_ERR_BAD_POSITION;
    *rowOut = static_cast<uint16_t>((index - 1) / width + 1);
    *colOut = static_cast<uint16_t>((index - 1) % width + 1);
    return TEZ_OK;
}

extern "C" TEZAPI int16_t TEZ_PsGetindex(uint16_t psSize, uint16_t row, uint16_t col) {
    const int width = ScreenWidth(psSize);
    if (col == 0 || col > width) return TEZ_ERR_BAD_ROWCOL;
    const int index = (row - 1) * width + col;
    if (index < 1 || index > psSize) return TEZ_ERR_BAD_ROWCOL;
    return static_cast<int16_t>(index);
}
