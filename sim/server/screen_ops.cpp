// Presentation-space helpers: keystroke mnemonics, fields (Find Field) and
// the OIA image.
#include "screen_ops.h"

#include <algorithm>
#include <cctype>

#include "internal/hllapi.h"

namespace tezsim {

// Scans left to right and consumes each key whole, so "ab@E" gives the characters 'a' and 'b' and
// then the mnemonic "@E". The result is nullopt only when a lone '@' ends the text. A mnemonic the
// keyboard table lacks still parses; FindKey is what tells it apart.
std::optional<std::vector<Key>> ParseKeys(const std::string& text) {
    std::vector<Key> keys;
    for (size_t i = 0; i < text.size(); ++i) {
        Key k;
        if (text[i] != '@') {
            k.isChar = true;
            k.ch = static_cast<uint8_t>(text[i]);
            keys.push_back(k);
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        char c = text[++i];
        if (c == '@') {
            k.isChar = true;
            k.ch = '@';
        } else if ((c == 'A' || c == 'S') && i + 2 < text.size() && text[i + 1] == '@') {
            // Shift prefixes take four characters as one key, so "@A@Q" is a single mnemonic. When
            // no '@' plus a further character follows, "@A" stands as its own key and the rest is
            // parsed afresh; "@A@" therefore fails on its last '@'.
            k.mnemonic = std::string("@") + c + "@" + text[i + 2];
            i += 2;
        } else {
            k.mnemonic = std::string("@") + c;
        }
        keys.push_back(k);
    }
    return keys;
}

namespace {

// Marks the key as attention even when its AID is 0, as for Attn, so callers must test the flag
// and not the byte.
constexpr KeyDef Aid(std::string_view m, uint8_t aid, std::string_view action) {
    return {m, aid, action, true};
}
constexpr KeyDef Edit(std::string_view m, std::string_view action) { return {m, 0, action, false}; }

// The keyboard: every key a session knows, as data.  Attn has no AID byte
// (TN3270E sends it as a header of its own, TN3270 as Telnet BREAK or
// IP); SysReq is the test-request key.
constexpr KeyDef kKeys[] = {
    Aid("@E", 0x7D, "Enter()"),
    Aid("@C", 0x6D, "Clear()"),
    Aid("@1", 0xF1, "PF(1)"),
    Aid("@2", 0xF2, "PF(2)"),
    Aid("@3", 0xF3, "PF(3)"),
    Aid("@4", 0xF4, "PF(4)"),
    Aid("@5", 0xF5, "PF(5)"),
    Aid("@6", 0xF6, "PF(6)"),
    Aid("@7", 0xF7, "PF(7)"),
    Aid("@8", 0xF8, "PF(8)"),
    Aid("@9", 0xF9, "PF(9)"),
    Aid("@a", 0x7A, "PF(10)"),
    Aid("@b", 0x7B, "PF(11)"),
    Aid("@c", 0x7C, "PF(12)"),
    Aid("@d", 0xC1, "PF(13)"),
    Aid("@e", 0xC2, "PF(14)"),
    Aid("@f", 0xC3, "PF(15)"),
    Aid("@g", 0xC4, "PF(16)"),
    Aid("@h", 0xC5, "PF(17)"),
    Aid("@i", 0xC6, "PF(18)"),
    Aid("@j", 0xC7, "PF(19)"),
    Aid("@k", 0xC8, "PF(20)"),
    Aid("@l", 0xC9, "PF(21)"),
    Aid("@m", 0x4A, "PF(22)"),
    Aid("@n", 0x4B, "PF(23)"),
    Aid("@o", 0x4C, "PF(24)"),
    Aid("@x", 0x6C, "PA(1)"),
    Aid("@y", 0x6E, "PA(2)"),
    Aid("@z", 0x6B, "PA(3)"),
    Aid("@A@Q", 0, "Attn()"),
    Aid("@A@H", 0xF0, "SysReq()"),
    Aid("@A@J", 0x7E, "CursorSelect()"),
    Aid("@A@C", 0, ""),  // Test: no 3270 host sees it
    Aid("@H", 0, ""),    // 5250 Help, Roll Up, Roll Down
    Aid("@u", 0, ""),
    Aid("@v", 0, ""),
    Edit("@T", "Tab()"),
    Edit("@B", "BackTab()"),
    Edit("@N", "Newline()"),
    Edit("@0", "Home()"),
    Edit("@L", "Left()"),
    Edit("@Z", "Right()"),
    Edit("@U", "Up()"),
    Edit("@V", "Down()"),
    Edit("@F", "EraseEOF()"),
    Edit("@D", "Delete()"),
    Edit("@<", "BackSpace()"),
    Edit("@I", "ToggleInsert()"),
    Edit("@A@I", "ToggleInsert()"),
    Edit("@R", "Reset()"),
    Edit("@A@F", "EraseInput()"),
    Edit("@S@x", "Dup()"),
    Edit("@S@y", "FieldMark()"),
    Edit("@q", "FieldEnd()"),
};

}  // namespace

// Matching is case-sensitive: "@a" is PF(10), while "@A" alone matches nothing. The pointer refers
// to the constant table and stays valid for the whole run.
const KeyDef* FindKey(std::string_view mnemonic) {
    for (const KeyDef& k : kKeys)
        if (k.mnemonic == mnemonic) return &k;
    return nullptr;
}

const KeyDef* FindAid(uint8_t aid) {
    // Zero means "no AID" and is shared by many entries; without this test the first of them,
    // "@A@Q", would be returned.
    if (aid == 0) return nullptr;
    for (const KeyDef& k : kKeys)
        if (k.aid == aid) return &k;
    return nullptr;
}

Cell AttributeCell(uint8_t value) {
    Cell c;
    c.isAttribute = true;
    c.attribute = static_cast<uint8_t>(value | kAttrBase);
    c.ch = 0;
    return c;
}

// For a model outside 2 to 5 the outputs are left untouched.
bool ModelSize(int model, int& rows, int& columns) {
    static const int kSizes[4][2] = {{24, 80}, {32, 80}, {43, 80}, {27, 132}};
    if (model < 2 || model > 5) return false;
    rows = kSizes[model - 2][0];
    columns = kSizes[model - 2][1];
    return true;
}

bool IsAidKey(const Key& key) {
    if (key.isChar) return false;
    const KeyDef* k = FindKey(key.mnemonic);
    return k != nullptr && k->attention;
}

// Indexes come out ascending, which InputField and FindField rely on to count and step through
// fields in screen order.
std::vector<int> FieldStarts(const std::vector<Cell>& cells) {
    std::vector<int> starts;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].isAttribute) starts.push_back(static_cast<int>(i));
    return starts;
}

// Walks backwards from index, which itself counts, and wraps from the top to the end of the
// screen. -1 means there is no attribute at all, an unformatted screen.
int FieldStart(const std::vector<Cell>& cells, int index) {
    const int n = static_cast<int>(cells.size());
    for (int k = 0; k < n; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step: index 2, k
        // 5, n 80 gives -3, then 77.
        int i = ((index - k) % n + n) % n;
        if (cells[static_cast<size_t>(i)].isAttribute) return i;
    }
    return -1;
}

// Counts the cells after attr up to the next attribute, wrapping at the end. Adjacent attributes
// give 0; a screen's only attribute gives n - 1, since k stops before coming back to attr.
int FieldLength(const std::vector<Cell>& cells, int attr) {
    const int n = static_cast<int>(cells.size());
    int len = 0;
    for (int k = 1; k < n && !cells[static_cast<size_t>((attr + k) % n)].isAttribute; ++k) ++len;
    return len;
}

// An attribute cell is always protected, and an unformatted screen is writable everywhere else.
// The index must lie within cells.
bool IsProtectedAt(const std::vector<Cell>& cells, int index) {
    const Cell& c = cells[static_cast<size_t>(index)];
    if (c.isAttribute) return true;
    int attr = FieldStart(cells, index);
    return attr >= 0 && (cells[static_cast<size_t>(attr)].attribute & kAttrProtected) != 0;
}

int WritableRun(const std::vector<Cell>& cells, int start, int length) {
    // A run is cut at the end of the screen and does not wrap: start 75, length 10 on 80 cells
    // leaves 5.
    const int fits = std::min<int>(length, static_cast<int>(cells.size()) - start);
    // An attribute inside the run is itself protected, so the whole run
    // lies in the field of its first position.
    for (int k = 0; k < fits; ++k)
        if (cells[static_cast<size_t>(start + k)].isAttribute) return -1;
    // With nothing to write, start may be one past the last cell, so it must not be looked up.
    if (fits > 0 && IsProtectedAt(cells, start)) return -1;
    return fits;
}

// n drops only at unprotected attributes, because && tests protection first. An n below 1 or above
// the number of input fields yields -1.
int InputField(const std::vector<Cell>& cells, int n) {
    for (int attr : FieldStarts(cells))
        if ((cells[static_cast<size_t>(attr)].attribute & kAttrProtected) == 0 && --n == 0)
            return attr;
    return -1;
}

std::string FieldValue(const std::vector<Cell>& cells, int attr) {
    std::string v;
    const int n = static_cast<int>(cells.size());
    const int len = FieldLength(cells, attr);
    for (int k = 1; k <= len; ++k)
        v.push_back(static_cast<char>(cells[static_cast<size_t>((attr + k) % n)].ch));
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
    return v;
}

// Starts after index and tests index itself last, so a lone input field is found again from inside
// itself. Fields without any cell are skipped. An attribute in the last cell gives position 0.
int NextInputPosition(const std::vector<Cell>& cells, int index) {
    const int n = static_cast<int>(cells.size());
    for (int k = 1; k <= n; ++k) {
        int i = (index + k) % n;
        const Cell& c = cells[static_cast<size_t>(i)];
        if (c.isAttribute && (c.attribute & kAttrProtected) == 0 && FieldLength(cells, i) > 0)
            return (i + 1) % n;
    }
    return -1;
}

// The first character of code picks this, the next or the previous field, the second any,
// protected or unprotected. Position and a returned start are 1-based, unlike the cell indexes
// used inside; value stays 0 on every error.
int FindField(const std::vector<Cell>& cells, const std::string& code, int position, bool length,
              int& value) {
    value = 0;
    if (code.size() < 2) return HLLAPI_RC_PARAMETER_ERROR;
    const char where = code[0] == ' ' ? 'T' : code[0];
    const char kind = code[1];
    if ((where != 'T' && where != 'N' && where != 'P') ||
        (kind != ' ' && kind != 'P' && kind != 'U') || (where == 'T' && kind != ' '))
        return HLLAPI_RC_PARAMETER_ERROR;
    const int n = static_cast<int>(cells.size());
    if (position < 1 || position > n) return HLLAPI_RC_BAD_POSITION;
    const std::vector<int> starts = FieldStarts(cells);
    if (starts.empty()) return HLLAPI_RC_NOT_FOUND;
    const int current = FieldStart(cells, position - 1);
    int found = current;
    if (where != 'T') {
        size_t at = 0;
        while (starts[at] != current) ++at;
        const size_t count = starts.size();
        found = -1;
        // Stops short of a full circle, so the current field is never its own next or previous; a
        // screen with one field gives NOT_FOUND.
        for (size_t step = 1; step < count; ++step) {
            // Adding count before subtracting keeps the unsigned value from going below zero: at
            // 0, count 4, step 1 gives 3.
            size_t k = where == 'N' ? (at + step) % count : (at + count - step) % count;
            bool prot = (cells[static_cast<size_t>(starts[k])].attribute & kAttrProtected) != 0;
            if (kind == ' ' || (kind == 'P') == prot) {
                found = starts[k];
                break;
            }
        }
        if (found < 0) return HLLAPI_RC_NOT_FOUND;
    }
    const int len = FieldLength(cells, found);
    if (len == 0) return HLLAPI_RC_ZERO_LENGTH_FIELD;
    // One step leads past the attribute and one converts to 1-based; an attribute at index 79 of
    // 80 wraps to position 1.
    value = length ? len : (found + 1) % n + 1;
    return HLLAPI_RC_OK;
}

namespace {

constexpr uint8_t kInhibitMarker = 0xC6;  // the "X" of the OIA image

void PutImage(OiaImage& o, size_t at, const std::string& text) {
    // Text is cut after byte 80 so that it cannot overwrite the status bits ReadyOia puts in byte
    // 81.
    for (char c : text)
        if (at <= 80) o[at++] = OiaCodePoint(c);
}

}  // namespace

OiaImage ReadyOia(bool is5250, char letter) {
    OiaImage o{};
    o[0] = is5250 ? 9 : 1;
    PutImage(o, 1, is5250 ? "5250" : "3270");
    o[7] = OiaCodePoint(letter);
    o[81] = 0x14;  // owner session + subsystem ready
    return o;
}

// Changes only the marker and as many bytes from 11 on as word has; the rest of the image stays as
// it was.
void ShowInhibited(OiaImage& o, const std::string& word) {
    o[9] = kInhibitMarker;
    PutImage(o, 11, word);
}

// Each range maps by offset, so 'C' becomes 0xA2 and '3' becomes 0x23. Other characters, blanks
// included, become 0x00.
uint8_t OiaCodePoint(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(0xA0 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(0x80 + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0x20 + (c - '0'));
    return 0x00;
}

}  // namespace tezsim
