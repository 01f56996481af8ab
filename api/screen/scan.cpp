// Text search: the byte comparison every search uses, the search for one
// text and for a list of texts in a buffer, the search in a session's
// cached screen and the test of texts at their rows and columns.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "screen.h"
#include "tez/tez.h"

namespace tez {
namespace {

constexpr uint16_t kFolding = TEZ_SCAN_IGNORE_CASE | TEZ_SCAN_BLANK_IS_NUL;

// Byte classes of the comparison: a text byte matches a buffer byte when
// their classes under the options are equal (with option 0x01 a capital
// is its small letter, with 0x02 a NUL is a blank).  One table per
// combination of the two folding options.
using ClassTable = std::array<uint8_t, 256>;

constexpr ClassTable MakeClasses(uint16_t options) {
    ClassTable table{};
    for (int c = 0; c < 256; ++c) {
        auto cls = static_cast<uint8_t>(c);
        if ((options & TEZ_SCAN_IGNORE_CASE) != 0 && c >= 'A' && c <= 'Z')
            cls = static_cast<uint8_t>(c - 'A' + 'a');
        if ((options & TEZ_SCAN_BLANK_IS_NUL) != 0 && c == 0) cls = ' ';
        table[static_cast<size_t>(c)] = cls;
    }
    return table;
}

constexpr std::array<ClassTable, 4> kClasses = {MakeClasses(0), MakeClasses(TEZ_SCAN_IGNORE_CASE),
                                                MakeClasses(TEZ_SCAN_BLANK_IS_NUL),
                                                MakeClasses(kFolding)};

bool TextAt(const uint8_t* at, const uint8_t* text, size_t length, const ClassTable& cls) {
    for (size_t j = 0; j < length; ++j)
        if (cls[text[j]] != cls[at[j]]) return false;
    return true;
}

// The other byte of the class of c (c itself when its class has one byte).
uint8_t Partner(uint8_t c, const ClassTable& cls) {
    if (cls[c] != c) return cls[c];
    for (const uint8_t other : {static_cast<uint8_t>(c - 'a' + 'A'), uint8_t{0}})
        if (other != c && cls[other] == c) return other;
    return c;
}

// The first byte at or after `from`, before `end`, that is `a` or `b`;
// `end` when there is none.  `nextA` and `nextB` keep the last finds.
const uint8_t* NextOf(const uint8_t* from, const uint8_t* end, uint8_t a, uint8_t b,
                      const uint8_t*& nextA, const uint8_t*& nextB) {
    const auto find = [&](uint8_t c) {
        const void* p = std::memchr(from, c, static_cast<size_t>(end - from));
        return p != nullptr ? static_cast<const uint8_t*>(p) : end;
    };
    if (nextA < from) nextA = find(a);
    if (a == b) return nextA;
    if (nextB < from) nextB = find(b);
    return std::min(nextA, nextB);
}

// The first of `candidates` offsets from `from` at which the text matches,
// or -1.  The candidates' bytes are found with memchr (memmem when no
// byte folds), then the text is compared there.
int FindText(const uint8_t* from, int candidates, const uint8_t* text, size_t length,
             uint16_t options) {
    if (candidates < 1) return -1;
    if (length == 0) return 0;
    const size_t span = static_cast<size_t>(candidates) + length - 1;
    if ((options & kFolding) == 0) {
        const void* p = memmem(from, span, text, length);
        return p != nullptr ? static_cast<int>(static_cast<const uint8_t*>(p) - from) : -1;
    }
    const ClassTable& cls = kClasses[options & kFolding];
    const uint8_t a = text[0], b = Partner(text[0], cls);
    const uint8_t* const end = from + candidates;
    const uint8_t *nextA = from - 1, *nextB = from - 1;
    for (const uint8_t* at = from;; ++at) {
        at = NextOf(at, end, a, b, nextA, nextB);
        if (at == end) return -1;
        if (TextAt(at + 1, text + 1, length - 1, cls)) return static_cast<int>(at - from);
    }
}

// The screen position of a row and column, the cursor for row 0 (its row
// and column are then written back); 0 or less for a place off the screen.
int16_t ScreenPosition(int16_t handle, SessionRecord* record, uint16_t* row, uint16_t* col) {
    if (*row != 0) return TEZ_PsGetindex(record->PsSize, *row, *col);
    TEZ_PsGetCursor(handle, row, col);
    return record->Cursor;
}

// Whether every item of a ScanList or MatchRequest can be read: an item
// array when there are items, and a text wherever a length is given.
template <class List>
bool ItemsReadable(const List* list) {
    if (list->ItemCount == 0) return true;
    if (list->Items == nullptr) return false;
    for (uint16_t i = 0; i < list->ItemCount; ++i)
        if (list->Items[i].Text == nullptr && list->Items[i].TextLength != 0) return false;
    return true;
}

}  // namespace
}  // namespace tez

using namespace tez;

extern "C" TEZAPI int16_t TEZ_BuffScan(const void* buffer, uint16_t bufferLength, const char* text,
                                       uint16_t textLength, uint16_t* startInOut,
                                       uint16_t options) {
    if (buffer == nullptr || startInOut == nullptr || (text == nullptr && textLength != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const int start = *startInOut;
    // Position 0 would put the first candidate before the buffer.
    if (start < 1) return TEZ_ERR_SCAN_LENGTH;
    const int left = bufferLength - start + 1;
    if (left < textLength) return TEZ_ERR_SCAN_LENGTH;
    if (left < 1) return TEZ_NOT_FOUND;

    const auto* from = static_cast<const uint8_t*>(buffer) + (start - 1);
    const auto* wanted = reinterpret_cast<const uint8_t*>(text);
    const int candidates = (options & TEZ_SCAN_ANCHORED) != 0 ? 1 : left - textLength + 1;
    const int found = FindText(from, candidates, wanted, textLength, options);
    if (found < 0) return TEZ_NOT_FOUND;
    *startInOut = static_cast<uint16_t>(found + 1);
    return TEZ_FOUND;
}

extern "C" TEZAPI int16_t TEZ_ScanExtended(const void* buffer, uint16_t bufferLength,
                                           ScanList* list, uint16_t options) {
    if (buffer == nullptr || list == nullptr || !ItemsReadable(list)) return TEZ_ERR_NULL_ARGUMENT;
    list->FoundCount = 0;
    for (uint16_t i = 0; i < list->ItemCount; ++i) {
        ScanItem& item = list->Items[i];
        const uint16_t first = item.StartIndex;
        const uint16_t length = item.TextLength;
        if (first < 1 || bufferLength - first + 1 < length) {
            item.FoundIndex = 0;
            if ((options & TEZ_SCAN_STOP_MISSING) != 0) return TEZ_NOT_FOUND;
            continue;
        }
        const int areaEnd = (options & TEZ_SCAN_ANCHORED) != 0 ? first + length - 1 : bufferLength;
        uint16_t offset = first;
        if (TEZ_BuffScan(buffer, static_cast<uint16_t>(areaEnd), item.Text, length, &offset,
                         options) == TEZ_FOUND) {
            item.FoundIndex = static_cast<uint16_t>(first + offset - 1);
            ++list->FoundCount;
            if ((options & TEZ_SCAN_STOP_FOUND) != 0) return TEZ_FOUND;
        } else {
            item.FoundIndex = 0;
            if ((options & TEZ_SCAN_STOP_MISSING) != 0) return TEZ_NOT_FOUND;
        }
    }
    return list->FoundCount > 0 ? TEZ_FOUND : TEZ_NOT_FOUND;
}

extern "C" TEZAPI int16_t TEZ_PsScan(int16_t handle, const char* text, uint16_t textLength,
                                     uint16_t* rowInOut, uint16_t* colInOut, uint16_t options) {
    if (rowInOut == nullptr || colInOut == nullptr || (text == nullptr && textLength != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_PLAIN, TEZFN_TEZ_PsScan, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    const int16_t start = ScreenPosition(handle, record, rowInOut, colInOut);
    if (start <= 0) return start;
    uint16_t offset = static_cast<uint16_t>(start);
    if (TEZ_BuffScan(record->PsBuffer, record->PsLength, text, textLength, &offset, options) !=
        TEZ_FOUND)
        return TEZ_NOT_FOUND;
    const auto found = static_cast<int16_t>(start + offset - 1);
    if (const int16_t r = TEZ_PsGetrowcol(record->PsSize, found, rowInOut, colInOut); r != 0)
        return r;
    return TEZ_FOUND;
}

extern "C" TEZAPI int16_t TEZ_PsMatch(int16_t handle, MatchRequest* request, uint16_t options) {
    if (request == nullptr || !ItemsReadable(request)) return TEZ_ERR_NULL_ARGUMENT;
    const SessionCall gate(handle, TEZ_GATE_NOT_RESERVED, TEZFN_TEZ_PsMatch, true);
    if (gate.Result() != 0) return gate.Result();
    SessionRecord* record = gate.Record();
    request->MatchedItem = 0;
    for (uint16_t i = 0; i < request->ItemCount; ++i) {
        MatchItem& item = request->Items[i];
        uint16_t row = item.Row, col = item.Col;
        const int16_t p = ScreenPosition(handle, record, &row, &col);
        item.Row = row;
        item.Col = col;
        if (p <= 0) return p;
        const uint16_t length = item.TextLength;
        if (record->PsLength - p + 1 < length) continue;
        // The area ends where the text would end: only position p is tried.
        uint16_t offset = static_cast<uint16_t>(p);
        if (TEZ_BuffScan(record->PsBuffer, static_cast<uint16_t>(p + length - 1), item.Text, length,
                         &offset, options) == TEZ_FOUND) {
            request->MatchedItem = static_cast<uint16_t>(i + 1);
            return TEZ_FOUND;
        }
    }
    return TEZ_NOT_FOUND;
}
