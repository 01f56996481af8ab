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

// An EBCDIC code page of the host: the Unicode character of each code
// (0 for NUL, the controls and the orders below 0x40).  The pages known
// here are the single-byte Latin pages of the western countries, each a
// rearrangement of Latin-1: 037 (USA, Canada), 273 (Germany, Austria),
// 277 (Denmark, Norway), 278 (Finland, Sweden), 280 (Italy), 284 (Spain),
// 285 (United Kingdom), 297 (France), 500 (International), and 1140-1148,
// each the same as one of them with the euro sign where it has the
// currency sign (1140 037, 1141 273, ..., 1147 297, 1148 500; 1143 also
// has \ and É at 0x71 and 0xE0, where 278 has É and \).
struct EbcdicPage {
    int number = 0;  // 37, 273, ..., 1148
    uint16_t unicode[256] = {};
    uint8_t fromLatin1[256] = {};  // the code of a Latin-1 character, 0 for none
    uint8_t euro = 0;              // the code of the euro sign, 0 for none
};
// The page of a name: "037", "37", "cp037", "1141", "cp1141"; nullptr for
// a page not known here.
const EbcdicPage* FindEbcdicPage(const std::string& name);
// Code page 037, the pages' common reference.
const EbcdicPage& Cp037();
// The EBCDIC code of a Unicode character; -1 when the page has none
// (controls included: they never become orders).  NUL is 0.
int UnicodeToEbcdic(const EbcdicPage& page, uint32_t unicode);
// The presentation-space byte of an EBCDIC code and back.  A character the
// other side lacks becomes '?' (0x6F in EBCDIC); NUL stays NUL.
uint8_t EbcdicToPs(const EbcdicPage& page, uint8_t ebcdic);
uint8_t PsToEbcdic(const EbcdicPage& page, uint8_t ps);

// Whether a host of the named EBCDIC code page ("cp037", "cp273", ...,
// "cp1140".."cp1149", as b3270 names them) can carry the character of a
// presentation-space byte: for the pages above their table decides; 871,
// 1047 and 1149 carry Latin-1 (1149 the euro sign in place of ¤); for a
// page not known here every character is left to the emulator.
bool HostCarries(const std::string& hostCodePage, uint8_t ps);

}  // namespace tezsim

#endif
