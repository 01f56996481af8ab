// Internal to the simulator: the code page of the presentation space.
// Sessions hold their characters as a PC emulator of the 3270 era does:
// in PC code page 850 (Multilingual Latin 1), where the accented letters
// of the western languages lie below 0xC0 (é 0x82, ü 0x81, Ä 0x8E) and so
// stay apart from the attribute bytes of the "USA" rule.  What the host
// sees, what b3270 takes and what scenario files hold (UTF-8) is converted
// to and from it here.
#ifndef TEZSIM_CODEPAGE_H
#define TEZSIM_CODEPAGE_H

#include <cstdint>
#include <string>

namespace tezsim {

// The Unicode character of a presentation-space byte; 0 for a control
// (0x01-0x1F, 0x7F), which stands for no character.  NUL is 0 as well.
uint32_t PsToUnicode(uint8_t ps);
// The presentation-space byte of a Unicode character; -1 when code page
// 850 has none.
int UnicodeToPs(uint32_t unicode);

// UTF-8 of presentation-space text: false (and `out` incomplete) when
// it holds a control.
bool PsToUtf8(const std::string& ps, std::string& out);
// Presentation-space text of UTF-8: false when it is not UTF-8 or holds a
// character code page 850 lacks; `bad` is then the byte offset where.
// Controls pass unchanged.  With `strayBytes` a byte that starts no UTF-8
// character stands for itself (scenario files that hold presentation-space
// bytes as they are); only a character 850 lacks is then refused.
bool Utf8ToPs(const std::string& utf8, std::string& out, size_t& bad, bool strayBytes = false);
// One UTF-8 character at `at` (advanced past it); -1 when malformed.
int32_t NextUtf8(const std::string& s, size_t& at);

// Whether a host of the named EBCDIC code page ("cp037", "cp273", ...,
// "cp1140".."cp1149", as b3270 names them) can carry the character of a
// presentation-space byte.  The single-byte Latin pages carry Latin-1
// (the 114x pages the euro sign in place of ¤); for a page not known here
// every character is left to the emulator.
bool HostCarries(const std::string& hostCodePage, uint8_t ps);

}  // namespace tezsim

#endif
