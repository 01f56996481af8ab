// The CS2 literal search: a protected field that starts with the
// application's prefix, followed by a short unprotected answer field or
// marked by "DFSDF2" after the prefix.
#include <cstring>

#include "state.h"

namespace tez {
namespace {

constexpr char kMarker[] = "DFSDF2";
constexpr int kMarkerLength = sizeof kMarker - 1;
constexpr int kMinExtra = 6;  // literal field length minus the prefix length
constexpr int kMaxExtra = 11;

// A screen copy and the comparisons the search makes on it; letter case is
// ignored.
struct Screen {
    const uint8_t* bytes;
    uint16_t length;

    static char Upper(char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }

    char At(uint32_t index) const { return static_cast<char>(ScreenByteAt(bytes, length, index)); }

    // Whether the n bytes from index equal text.
    bool Holds(uint32_t index, const char* text, int n) const {
        for (int k = 0; k < n; ++k)
            if (Upper(At(index + k)) != Upper(text[k])) return false;
        return true;
    }

    bool Blank(uint32_t index, int n) const {
        for (int k = 0; k < n; ++k)
            if (At(index + k) != ' ') return false;
        return true;
    }
};

uint32_t DataStart(const FieldEntry& field) { return field.AttrPos + 1u; }

bool Qualifies(const Screen& screen, const FieldEntry& field, const char* prefix,
               int prefixLength) {
    const int extra = field.FieldLength - prefixLength;
    return IsProtected(field) && extra >= kMinExtra && extra <= kMaxExtra &&
           screen.Holds(DataStart(field), prefix, prefixLength);
}

// The answer field: unprotected, prefixLength + 1 long, holding the prefix and a digit
// 0 to 3, or prefixLength blanks first.
bool IsAnswerField(const Screen& screen, const FieldEntry& field, const char* prefix,
                   int prefixLength) {
    if (IsProtected(field) || field.FieldLength != prefixLength + 1) return false;
    const uint32_t start = DataStart(field);
    if (!screen.Holds(start, prefix, prefixLength)) return screen.Blank(start, prefixLength);
    const char digit = screen.At(start + prefixLength);
    return digit >= '0' && digit <= '3';
}

int16_t Found(const FieldEntry& literal, uint16_t screenLength, uint16_t answerPos,
              Cs2Result* result) {
    const int width = ScreenWidth(screenLength);
    const uint32_t pos = DataStart(literal);
    result->Cs2Pos = static_cast<uint16_t>(pos);
    result->Cs2Row = static_cast<uint16_t>((pos - 1) / width + 1);
    result->Cs2Col = static_cast<uint16_t>((pos - 1) % width + 1);
    result->Cs2Len = literal.FieldLength;
    result->Cs2AnswerPos = answerPos;
    return TEZ_OK;
}

}  // namespace

int16_t SearchLiteral(const void* screen, uint16_t screenLength, const FieldEntry* fields,
                      uint16_t fieldCount, const char* prefix, Cs2Result* result) {
    if (screen == nullptr || result == nullptr || (fields == nullptr && fieldCount != 0))
        return TEZ_ERR_NULL_ARGUMENT;
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    if (prefixLength == 0 || prefixLength > TEZ_CS2_PREFIX_MAX || screenLength == 0)
        return TEZ_NOT_FOUND;
    const int n = static_cast<int>(prefixLength);
    const Screen copy{static_cast<const uint8_t*>(screen), screenLength};

    const FieldEntry* candidate = nullptr;
    for (uint16_t k = 0; k < fieldCount; ++k) {
        const FieldEntry& field = fields[k];
        if (!Qualifies(copy, field, prefix, n)) continue;
        candidate = &field;
        if (k + 1 < fieldCount && IsAnswerField(copy, fields[k + 1], prefix, n))
            return Found(field, screenLength, static_cast<uint16_t>(DataStart(fields[k + 1])),
                         result);
    }
    if (candidate != nullptr && copy.Holds(DataStart(*candidate) + n, kMarker, kMarkerLength))
        return Found(*candidate, screenLength, 0, result);
    return TEZ_NOT_FOUND;
}

}  // namespace tez
