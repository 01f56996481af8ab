// The buffer search read plainly from its description (a byte-by-byte
// comparison at every candidate), and random texts for comparing the
// library's searches with it.
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "tez/tez.h"

namespace teztest {

inline uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

inline bool RefMatch(uint8_t t, uint8_t b, uint16_t options) {
    if (t == b) return true;
    if ((options & 0x02) != 0 && (t == ' ' || t == 0) && (b == ' ' || b == 0)) return true;
    return (options & 0x01) != 0 && Lower(t) == Lower(b);
}

inline int16_t RefBuffScan(const std::string& buffer, uint16_t bufferLength,
                           const std::string& text, uint16_t* start, uint16_t options) {
    const int s = *start;
    if (s < 1) return TEZ_ERR_SCAN_LENGTH;  // the library refuses position 0
    const int r = bufferLength - s + 1;
    const int n = static_cast<int>(text.size());
    if (r < n) return TEZ_ERR_SCAN_LENGTH;
    if (r < 1) return TEZ_NOT_FOUND;
    const int last = (options & 0x04) != 0 ? 1 : r - n + 1;
    for (int k = 1; k <= last; ++k) {
        bool all = true;
        for (int j = 0; j < n && all; ++j)
            all =
                RefMatch(static_cast<uint8_t>(text[static_cast<size_t>(j)]),
                         static_cast<uint8_t>(buffer[static_cast<size_t>(s + k - 2 + j)]), options);
        if (all) {
            *start = static_cast<uint16_t>(k);
            return TEZ_FOUND;
        }
    }
    return TEZ_NOT_FOUND;
}

// The bytes of a text or buffer, those outside printable ASCII in hex.
inline std::string Shown(const std::string& bytes) {
    std::ostringstream out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x21 && u < 0x7F) out << c;
        else out << "<" << std::hex << static_cast<int>(u) << std::dec << ">";
    }
    return out.str();
}

// Random buffers and texts; a text is often a copy of part of the buffer
// with some of its bytes swapped for a byte of the same class.
class Cases {
public:
    explicit Cases(uint32_t seed) : rng_(seed) {}

    std::string Buffer() { return Bytes(Below(48)); }

    std::string Text(const std::string& buffer) {
        const size_t n = Below(7);
        if (buffer.size() < n || Below(3) == 0) return Bytes(n);
        std::string t = buffer.substr(Below(static_cast<uint32_t>(buffer.size() - n + 1)), n);
        for (char& c : t)
            if (Below(4) == 0) c = Partner(c);
        return t;
    }

    uint16_t Start(size_t length) {
        return static_cast<uint16_t>(Below(static_cast<uint32_t>(length) + 3));
    }
    uint32_t Below(uint32_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_);
    }

private:
    std::string Bytes(size_t n) {
        static const char kAlphabet[] = {'a', 'A', 'b', 'B', ' ', '\0', 'z', 'Z', '@', '`', '['};
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s +=
                Below(10) == 0 ? static_cast<char>(Below(256)) : kAlphabet[Below(sizeof kAlphabet)];
        return s;
    }
    static char Partner(char c) {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
        if (c == ' ') return '\0';
        if (c == '\0') return ' ';
        return c;
    }
    std::mt19937 rng_;
};

}  // namespace teztest
