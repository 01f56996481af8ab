// Presentation-space helpers shared by every kind of session: keystroke
// mnemonics, fields and the OIA image.
#ifndef TEZSIM_SCREEN_OPS_H
#define TEZSIM_SCREEN_OPS_H

#include "session.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tezsim {

// Splits a Send Key string into keystrokes: characters, "@@" (an '@'),
// "@x" and "@A@x" / "@S@x" mnemonics.  Empty optional for a malformed
// string (a lone '@' at the end).
std::optional<std::vector<Key>> ParseKeys(const std::string& text);

// One key of the terminal's keyboard: its HLLAPI mnemonic, the AID byte
// the 3270 sends for it (0: none, or no inbound record of its own), the
// b3270 action that presses it (empty: b3270 has none), and whether the
// host answers it (an attention key).
struct KeyDef {
    std::string_view mnemonic;
    uint8_t aid;
    std::string_view action;
    bool attention;
};
// The entry of a mnemonic ("@E", "@A@Q", ...); nullptr for one the
// keyboard does not know (a scripted host then takes it and changes
// nothing; a b3270 session refuses it).
const KeyDef* FindKey(std::string_view mnemonic);
// The entry of an AID byte of an inbound record; nullptr when unknown.
const KeyDef* FindAid(uint8_t aid);

// A field attribute cell of the 3270 layout's value (the top two bits are
// always set, as in Cell::attribute).
Cell AttributeCell(uint8_t value);

// The screen of a 3278 model (2 24x80, 3 32x80, 4 43x80, 5 27x132); false
// for another number.
bool ModelSize(int model, int& rows, int& columns);

// Attention keys: the host answers them (Enter, Clear, PF1-24, PA1-3,
// Attn, SysReq, cursor select, Test, and the 5250 Help, Roll Up / Down).
bool IsAidKey(const Key& key);

// 0-based index of the attribute cell that starts the field holding
// `index` (the field of an attribute cell is the one it starts); -1 on a
// screen without fields.
int FieldStart(const std::vector<Cell>& cells, int index);
// Number of positions of the field whose attribute is at `attr`.
int FieldLength(const std::vector<Cell>& cells, int attr);
bool IsProtectedAt(const std::vector<Cell>& cells, int index);
// An autoskip attribute: protected and numeric; typing that reaches it
// skips to the next input field.
inline bool IsAutoskip(uint8_t attribute) { return (attribute & 0x30) == 0x30; }
// 0-based attribute indexes of all fields in screen order.
std::vector<int> FieldStarts(const std::vector<Cell>& cells);
// Attribute index of the n-th input field from the top (1-based), or -1.
int InputField(const std::vector<Cell>& cells, int n);
// Text of a field without trailing blanks and NULs.
std::string FieldValue(const std::vector<Cell>& cells, int attr);
// First data position (0-based) of the first input field after `index`
// (wrapping), or -1 when the screen has no input field.
int NextInputPosition(const std::vector<Cell>& cells, int index);

// Copy String to PS: how many of `length` positions from `start` (0-based)
// lie on the screen, or -1 when one of them is protected.  Linear in the
// run and the distance back to its field's attribute.
int WritableRun(const std::vector<Cell>& cells, int start, int length);

// HLLAPI Find Field Position / Length: code is the two-character field
// code, position the 1-based start.  Returns the HLLAPI return code and
// sets value (position after the attribute byte, or field length).
int FindField(const std::vector<Cell>& cells, const std::string& code, int position, bool length,
              int& value);

// ASCII into the OIA image's host code points (letters, digits, blank).
uint8_t OiaCodePoint(char c);

// The OIA data every kind of session reports: group 8 (input inhibited)
// occupies bytes 88 to 92.
inline constexpr int kOiaInhibitFirst = 88;
inline constexpr int kOiaInhibitLast = 92;
inline constexpr int kOiaSystemWaitByte = 91;
inline constexpr uint8_t kOiaSystemWait = 0x20;
inline constexpr int kOiaWrongPlaceByte = 90;
inline constexpr uint8_t kOiaWrongPlace = 0x08;
inline constexpr int kOiaMinusFunctionByte = 89;
inline constexpr uint8_t kOiaMinusFunction = 0x10;
inline constexpr int kOiaCheckByte = 88;
inline constexpr uint8_t kOiaMachineCheck = 0x10;  // the emulator itself failed
inline constexpr uint8_t kOiaCommCheck = 0x08;     // no link to the host
// A session's OIA with nothing inhibited: the format (1 PC/3270, 9 PC400),
// the image's model and session letter, group 1 ready.
OiaImage ReadyOia(bool is5250, char letter);
// Marks input inhibited in the image: the "X" and a word after it.
void ShowInhibited(OiaImage& o, const std::string& word);

}  // namespace tezsim

#endif
