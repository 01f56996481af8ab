// The presentation space's code page 850 and its conversions (see
// codepage.h).
#include "codepage.h"

#include <array>
#include <iterator>

namespace tezsim {
namespace {

// Code page 850, bytes 0x80-0xFF.
// clang-format off
constexpr uint16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// clang-format on

// The EBCDIC pages whose repertoire is Latin-1; the 114x pages are the
// same with the euro sign in place of the currency sign.
constexpr const char* kLatinPages[] = {"cp037", "cp273", "cp277", "cp278", "cp280", "cp284",
                                       "cp285", "cp297", "cp500", "cp871", "cp1047"};

// Writes one to three bytes, enough because the characters passed in come from PsToUnicode, whose
// table stops below 0x10000. For 0xE9 the two-byte branch gives 0xC0 | 3 and 0x80 | 0x29, so C3
// A9.
void PutUtf8(uint32_t u, std::string& out) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        // Four, six and six bits from the top: 0x2592 splits into 2, 0x16 and 0x12 and goes out as
        // E2 96 92.
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

}  // namespace

// The upper half is looked up, so 0x82 reads entry 2 and gives 0x00E9; printable ASCII stands for
// itself. As NUL and the controls share the result 0, a caller that must tell them apart has to
// look at the byte.
uint32_t PsToUnicode(uint8_t ps) {
    if (ps >= 0x80) return kHigh[ps - 0x80];
    return ps < 0x20 || ps == 0x7F ? 0 : ps;
}

int UnicodeToPs(uint32_t unicode) {
    // NUL is settled before the range test, which would otherwise refuse it along with the
    // controls.
    if (unicode == 0) return 0;
    if (unicode < 0x80) return unicode < 0x20 || unicode == 0x7F ? -1 : static_cast<int>(unicode);
    for (size_t i = 0; i < std::size(kHigh); ++i)
        if (kHigh[i] == unicode) return static_cast<int>(0x80 + i);
    return -1;
}

bool PsToUtf8(const std::string& ps, std::string& out) {
    out.clear();
    for (char c : ps) {
        const uint32_t u = PsToUnicode(static_cast<uint8_t>(c));
        // A NUL stops the conversion too, since PsToUnicode answers 0 for it.
        if (u == 0) return false;
        PutUtf8(u, out);
    }
    return true;
}

// `at` moves only on success. Utf8ToPs relies on this to step over a stray byte by itself.
int32_t NextUtf8(const std::string& s, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b = byte(at);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    // The last continuation byte must lie inside the string: a lone C3 at the end needs one byte
    // more and is refused before it is read.
    if (extra < 0 || at + static_cast<size_t>(extra) >= s.size()) return -1;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three bytes
    // to follow.
    uint32_t u = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const uint8_t c = byte(at + static_cast<size_t>(k));
        if ((c & 0xC0) != 0x80) return -1;
        u = (u << 6) | (c & 0x3F);
    }
    // The smallest value each length may encode. C0 80 decodes to 0, below 0x80, and so is
    // refused.
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (u < kLeast[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        return -1;  // overlong, surrogate
    at += static_cast<size_t>(extra) + 1;
    return static_cast<int32_t>(u);
}

bool Utf8ToPs(const std::string& utf8, std::string& out, size_t& bad, bool strayBytes) {
    out.clear();
    for (size_t at = 0; at < utf8.size();) {
        const size_t here = at;
        int32_t u = NextUtf8(utf8, at);
        if (u < 0 && strayBytes) {
            out.push_back(utf8[at++]);
            continue;
        }
        // Controls bypass UnicodeToPs, which would answer -1 for them.
        const int ps = u < 0                   ? -1
                       : u < 0x20 || u == 0x7F ? u
                                               : UnicodeToPs(static_cast<uint32_t>(u));
        if (ps < 0) {
            // `at` is already past a well-formed character that has no code here, so the offset
            // saved before decoding is reported.
            bad = here;
            return false;
        }
        out.push_back(static_cast<char>(ps));
    }
    return true;
}

bool HostCarries(const std::string& hostCodePage, uint8_t ps) {
    const uint32_t u = PsToUnicode(ps);
    if (u == 0) return ps == 0;
    if (u < 0x80) return true;
    std::string page = hostCodePage;
    if (page.rfind("cp", 0) != 0) page = "cp" + page;
    // Matches cp1140 to cp1149; a bare "1141" has become "cp1141" just above.
    const bool euro =
        page.size() == 6 && page.rfind("cp114", 0) == 0 && page[5] >= '0' && page[5] <= '9';
    bool latin = euro;
    for (const char* p : kLatinPages) latin = latin || page == p;
    if (!latin) return true;  // left to the emulator
    // Byte 0xCF, the currency sign, has no place on a page that holds the euro sign there.
    if (euro && u == 0xA4) return false;
    // Latin-1 ends at 0xFF, so a line-drawing byte such as 0xC4 (0x2500) is refused.
    return u <= 0xFF;
}

}  // namespace tezsim
